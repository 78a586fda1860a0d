#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace testing_support {

// A folder of its own under the system's temporary folder, made fresh (its
// name ends in a random part, so runs side by side never share one) and
// removed with all it holds when this goes.
class tempDir {
 public:
  explicit tempDir(std::string_view prefix = "velmora-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    dir_ = pattern;
  }
  ~tempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  tempDir(const tempDir&) = delete;
  tempDir& operator=(const tempDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return dir_ / name; }

  // A file in the folder holding these bytes; its path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view content) const {
    std::ofstream(dir_ / name, std::ios::binary).write(content.data(), std::streamsize(content.size()));
    return dir_ / name;
  }

 private:
  std::filesystem::path dir_;
};

// A folder that an environment variable (AppData, USERPROFILE) points to
// while it lives.
class tempEnvDir {
 public:
  tempEnvDir(const char* variable, std::string_view prefix) : variable_(variable), dir_(prefix) {
    setenv(variable_, dir_.path().c_str(), 1);
  }
  ~tempEnvDir() { unsetenv(variable_); }

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  const char* variable_;
  tempDir dir_;
};

}  // namespace testing_support

// A fresh AppData folder while it lives.
class tempAppData {
 public:
  tempAppData() : dir_("AppData", "velmora-test") {}
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path config() const { return dir_.path() / "velmora"; }

 private:
  testing_support::tempEnvDir dir_;
};
