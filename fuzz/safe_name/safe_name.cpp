// File names a viewer sends with a file, cleaned by safeName and created by
// createUnique in the download folder (an in-memory file system that already
// holds some names). Oracle: the name created is one plain element inside
// the folder: never empty, no separator or character Windows forbids, no
// "." or "..", no trailing dot or space, never a device name, and the
// folder's other files are never touched.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/check.h"
#include "files/download_folder.h"
#include "files/file_names.h"

namespace {

using fuzzing::check;

std::string upperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// Windows' device names, written out independently of isDeviceName: the
// part before the first dot, spaces before it ignored, in any case.
bool deviceName(std::string_view name) {
  std::string base = upperASCII(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* word : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (base == word) return true;
  for (const char* stem : {"COM", "LPT"}) {
    for (const char* digit : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"})
      if (base == std::string(stem) + digit) return true;
  }
  return false;
}

void checkPlainName(const std::string& name) {
  check(!name.empty(), "never empty");
  check(name != "." && name != "..", "not the folder itself or its parent");
  check(std::none_of(name.begin(), name.end(),
                     [](char c) {
                       return static_cast<unsigned char>(c) < 32 ||
                              std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
                     }),
        "no separator, control or forbidden character");
  check(name.back() != '.' && name.back() != ' ', "no trailing dot or space, which Windows would drop");
  check(name.find('\x7F') == std::string::npos, "no DEL");
  for (std::size_t at = name.find('\xC2'); at != std::string::npos; at = name.find('\xC2', at + 1))
    check(at + 1 >= name.size() || static_cast<unsigned char>(name[at + 1]) >= 0xA0 ||
              static_cast<unsigned char>(name[at + 1]) < 0x80,
          "no C1 control");
  for (const char* hidden : {"\xE2\x80\xAE", "\xE2\x80\xAB", "\xE2\x81\xA6", "\xE2\x80\x8F", "\xEF\xBB\xBF"})
    check(name.find(hidden) == std::string::npos, "no bidirectional or invisible format character");
  check(!deviceName(name), "never a device name");
}

class memoryFiles final : public host::fileSystem {
 public:
  std::set<std::string> paths;
  std::string created;

  std::string homeDir() override { return "C:\\Users\\u"; }
  std::string_view separators() const override { return "\\/"; }
  host::error createDirectories(const std::string&) override { return {}; }
  host::createResult createNew(const std::string& path) override {
    host::createResult r;
    // Windows compares names without regard to case.
    const std::string key = upperASCII(path);
    if (!paths.insert(key).second) {
      r.err = {"exists"};
      r.exists = true;
      return r;
    }
    created = path;
    r.file = std::make_unique<nothing>();
    return r;
  }
  std::unique_ptr<host::readableFile> openRead(const std::string&) override { return nullptr; }
  host::error remove(const std::string&) override { return {}; }
  host::error markDownloaded(const std::string&) override { return {}; }
  host::error showFile(const std::string&) override { return {}; }
  std::optional<std::int64_t> freeSpace(const std::string&) override { return std::nullopt; }

 private:
  struct nothing final : host::writableFile {
    host::error write(std::span<const std::uint8_t>) override { return {}; }
    void close() override {}
  };
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string sent = in.ConsumeRandomLengthString(300);
  const std::string name = host::safeName(sent);
  checkPlainName(name);
  check(host::safeName(name) == name, "a clean name stays as it is");

  const std::string dir = "C:\\Users\\u\\Downloads\\velmora";
  memoryFiles files;
  // Names already in the folder: the name itself and some numbered forms.
  const int taken = in.ConsumeIntegralInRange(0, 5);
  for (int i = 0; i < taken; ++i) files.paths.insert(upperASCII(dir + "\\" + host::numberedName(name, i)));
  const std::size_t before = files.paths.size();

  const host::uniqueFile made = host::createUnique(files, dir, name);
  check(made.file != nullptr, "a free name is found");
  checkPlainName(made.name);
  check(made.path == dir + "\\" + made.name, "the file lies directly in the folder");
  check(made.path == files.created, "the path reported is the one created");
  check(files.paths.size() == before + 1, "only one new file, none replaced");
  return 0;
}
