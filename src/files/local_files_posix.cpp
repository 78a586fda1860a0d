/*
 * Backs fileSystem with POSIX calls: posixFiles opens descriptors and wraps each in a
 * posixWritable or posixReadable that owns it and closes it when destroyed. Reads and writes retry
 * when interrupted by a signal. showFile and markDownloaded succeed without doing anything, and
 * slash is the only separator.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files/local_files.h"

namespace host {
namespace {

error systemError(int code) { return {std::strerror(code)}; }

class posixWritable final : public writableFile {
 public:
  explicit posixWritable(int fd) : fd_(fd) {}
  ~posixWritable() override { close(); }

  error write(std::span<const std::uint8_t> data) override {
    if (fd_ < 0) return {"the file is closed"};
    while (!data.empty()) {
      // write may take only part of data; the loop moves past what was taken and retries after
      // EINTR until every byte is out.
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return systemError(errno);
      }
      data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    // Setting -1 makes a later write report the file closed and keeps the destructor's call from
    // closing the descriptor twice.
    fd_ = -1;
  }

 private:
  int fd_;
};

class posixReadable final : public readableFile {
 public:
  explicit posixReadable(int fd) : fd_(fd) {}
  ~posixReadable() override { ::close(fd_); }

  std::optional<info> stat() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return info{static_cast<std::int64_t>(st.st_size), S_ISDIR(st.st_mode)};
  }

  piece read(std::span<std::uint8_t> into) override {
    for (;;) {
      ssize_t n = ::read(fd_, into.data(), into.size());
      if (n > 0) return {static_cast<std::size_t>(n), true};
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes means end of file, with failed false; a negative result is an error, with
      // failed true; both stop further reading.
      return {0, false, n < 0};
    }
  }

 private:
  int fd_;
};

class posixFiles final : public fileSystem {
 public:
  std::string homeDir() override {
    const char* home = std::getenv("USERPROFILE");
    return home == nullptr ? std::string() : std::string(home);
  }

  std::string_view separators() const override { return "/"; }

  error createDirectories(const std::string& dir) override {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return {ec.message()};
    return {};
  }

  createResult createNew(const std::string& path) override {
    createResult out;
    // O_EXCL fails on any existing name with EEXIST, which sets exists so that createUnique tries
    // the next number; the mode is still narrowed by the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      out.exists = errno == EEXIST;
      out.err = systemError(errno);
      return out;
    }
    out.file = std::make_unique<posixWritable>(fd);
    return out;
  }

  std::unique_ptr<readableFile> openRead(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<posixReadable>(fd);
  }

  error remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return systemError(errno);
    return {};
  }

  // Nothing here is ever run from a download folder by a double-click: the
  // native build serves the tests.
  error showFile(const std::string&) override { return {}; }
  error markDownloaded(const std::string&) override { return {}; }

  std::optional<std::int64_t> freeSpace(const std::string& dir) override {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) return std::nullopt;
    // f_bavail counts blocks available to unprivileged users, in units of f_frsize, so the product
    // is in bytes.
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
  }
};

}  // namespace

fileSystem& localFiles() {
  static posixFiles files;
  return files;
}

}  // namespace host
