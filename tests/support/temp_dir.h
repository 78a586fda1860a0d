#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed afterwards,
// and pointed to by AppData while it lives.
class tempAppData {
 public:
  tempAppData() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    setenv("AppData", dir_.c_str(), 1);
  }
  ~tempAppData() {
    unsetenv("AppData");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path config() const { return dir_ / "velmora"; }

 private:
  std::filesystem::path dir_;
};
