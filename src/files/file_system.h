// The file system as file transfers see it: UTF-8 paths, files created only
// if new, plain reads, deletes and the downloaded-from-the-internet mark.
// The program uses localFiles() (local_files.h); tests wrap it to make
// operations fail. Error messages describe the failure without the path,
// since they may be shown to the viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace host {

// A new file open for writing. Used by one thread at a time.
class writableFile {
 public:
  virtual ~writableFile() = default;
  // Writes all of data, or fails.
  [[nodiscard]] virtual error write(std::span<const std::uint8_t> data) = 0;
  // Closes the file; writing afterwards fails.
  virtual void close() = 0;
};

// A file open for reading. Used by one thread at a time.
class readableFile {
 public:
  virtual ~readableFile() = default;

  struct info {
    std::int64_t size = 0;
    bool directory = false;
  };
  [[nodiscard]] virtual std::optional<info> stat() = 0;

  struct piece {
    std::size_t count = 0;  // bytes read into the buffer
    bool more = true;       // false at the end of the file or after a read error
    bool failed = false;    // the read failed: what was read so far is not the file
  };
  [[nodiscard]] virtual piece read(std::span<std::uint8_t> into) = 0;
};

struct createResult {
  std::unique_ptr<writableFile> file;  // null on failure
  error err;
  bool exists = false;  // failed because something of that name exists
};

class fileSystem {
 public:
  virtual ~fileSystem() = default;

  // The user's home folder (USERPROFILE); empty when it is not set.
  [[nodiscard]] virtual std::string homeDir() = 0;
  // The characters that separate path elements; the first is the one to write.
  [[nodiscard]] virtual std::string_view separators() const = 0;

  // Creates the folder and all missing parents.
  [[nodiscard]] virtual error createDirectories(const std::string& dir) = 0;
  // Creates an ordinary file, open for writing only; fails if the name
  // exists. The file is hidden until showFile, so that a half-written
  // download is not there to be opened by a double-click.
  [[nodiscard]] virtual createResult createNew(const std::string& path) = 0;
  // Makes a file made by createNew visible.
  [[nodiscard]] virtual error showFile(const std::string& path) = 0;
  // Bytes free to this user on the volume that holds the folder; none when
  // that cannot be learnt.
  [[nodiscard]] virtual std::optional<std::int64_t> freeSpace(const std::string& dir) = 0;
  // Null when the file cannot be opened.
  [[nodiscard]] virtual std::unique_ptr<readableFile> openRead(const std::string& path) = 0;
  [[nodiscard]] virtual error remove(const std::string& path) = 0;
  // Marks a file as downloaded from the internet, so that the system warns
  // before it is run or opened; the file may still be open for writing. On
  // a volume that keeps no such mark (no named streams) nothing is written
  // and nothing fails: the system cannot warn for any file there.
  [[nodiscard]] virtual error markDownloaded(const std::string& path) = 0;
};

// dir and name joined with the file system's separator.
[[nodiscard]] std::string joinPath(const fileSystem& files, std::string_view dir, std::string_view name);
// The last element of a path.
[[nodiscard]] std::string baseName(const fileSystem& files, std::string_view path);

// The content of the mark: zone 3, the internet.
inline constexpr std::string_view downloadedMark = "[ZoneTransfer]\r\nZoneId=3\r\n";

}  // namespace host
