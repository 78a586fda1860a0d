/*
 * Implements the host's file-system interface on Windows on top of raw file handles and the
 * shell's file attributes. Path arguments go through longPath first, so deep folders and stream
 * names work. A new file is created hidden and exclusive, can be given a download mark in a named
 * stream, and only becomes visible once showFile clears its hidden flag. The write and read
 * wrappers own a fileHandle each and split large spans into calls of at most 1 GiB. localFiles
 * hands every caller one shared instance.
 */
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <filesystem>

#include "files/file_handle_windows.h"
#include "files/local_files.h"
#include "base/command_line_windows.h"
#include "base/utf16_windows.h"

namespace host {
namespace {

// The path in its \\?\ form, which the file functions take beyond MAX_PATH
// characters (a download folder deep in a profile plus a long name, or the
// name of the file's mark stream, easily pass it). Made absolute first,
// since that form is taken literally; a device path stays as it is.
std::wstring longPath(const std::string& path) {
  std::wstring plain = widen(path);
  if (plain.starts_with(LR"(\\?\)") || plain.starts_with(LR"(\\.\)")) return plain;
  // A first call with no buffer returns the size needed, counting the terminating NUL; if it
  // fails, the path is used as given.
  DWORD need = GetFullPathNameW(plain.c_str(), 0, nullptr, nullptr);
  if (need == 0) return plain;
  std::wstring full(need, L'\0');
  DWORD got = GetFullPathNameW(plain.c_str(), need, full.data(), nullptr);
  // On success the second call returns the length without the NUL, so a result not below need
  // means the buffer no longer fits and the plain path is used.
  if (got == 0 || got >= need) return plain;
  full.resize(got);
  // A share path such as \\server\share\x loses its two leading backslashes and becomes
  // \\?\UNC\server\share\x.
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

// The system's own description of an error code, in the user's language.
error systemError(DWORD code) {
  wchar_t* text = nullptr;
  // The system allocates the text, hence the pointer-to-pointer cast and the LocalFree below;
  // MAX_WIDTH_MASK folds line breaks, so only trailing blanks are left to trim.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? utf8(text) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\r' || out.back() == '\n')) out.pop_back();
  // A code with no system text still yields a message, for example "error 12345".
  if (out.empty()) out = "error " + std::to_string(code);
  return {out};
}

error lastError() { return systemError(GetLastError()); }

class windowsWritable final : public writableFile {
 public:
  explicit windowsWritable(fileHandle h) : h_(std::move(h)) {}

  error write(std::span<const std::uint8_t> data) override {
    // A writer already closed reports an invalid handle instead of calling WriteFile.
    if (!h_) return systemError(ERROR_INVALID_HANDLE);
    while (!data.empty()) {
      // WriteFile takes a 32-bit count, so each call writes at most 1 GiB; a 3 GiB span needs at
      // least three calls, more when a call writes short.
      DWORD want = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
      DWORD done = 0;
      if (!WriteFile(h_.get(), data.data(), want, &done, nullptr)) return lastError();
      // A call that succeeds but writes nothing would loop forever, so it counts as a write fault.
      if (done == 0) return systemError(ERROR_WRITE_FAULT);
      data = data.subspan(done);
    }
    return {};
  }

  // Releasing the handle closes the file; any later write then fails the check at the top of
  // write.
  void close() override { h_.reset(); }

 private:
  fileHandle h_;
};

class windowsReadable final : public readableFile {
 public:
  explicit windowsReadable(fileHandle h) : h_(std::move(h)) {}

  std::optional<info> stat() override {
    BY_HANDLE_FILE_INFORMATION fi{};
    if (!GetFileInformationByHandle(h_.get(), &fi)) return std::nullopt;
    // The size comes from its high and low 32-bit halves, e.g. high 1 and low 0 give 4294967296.
    std::int64_t size =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow);
    return info{size, (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
  }

  piece read(std::span<std::uint8_t> into) override {
    // A short read does not mean the end of the file; only a read of zero bytes does, so callers
    // keep reading until then.
    DWORD want = into.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(into.size());
    DWORD done = 0;
    // A failed read reports no bytes and sets its third field, which keeps it apart from the end
    // of the file.
    if (!ReadFile(h_.get(), into.data(), want, &done, nullptr)) return {0, false, true};
    if (done == 0) return {0, false};  // the end of the file
    return {done, true};
  }

 private:
  fileHandle h_;
};

class windowsFiles final : public fileSystem {
 public:
  std::string homeDir() override {
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    // An unset or empty variable yields an empty string.
    if (home == nullptr || *home == L'\0') return {};
    return utf8(home);
  }

  // Both the backslash and the forward slash count as separators.
  std::string_view separators() const override { return "\\/"; }

  error createDirectories(const std::string& dir) override {
    std::error_code ec;
    // Folders that already exist are not an error; each missing level is created.
    std::filesystem::create_directories(std::filesystem::path(widen(dir)), ec);
    if (ec) return {ec.message()};
    return {};
  }

  createResult createNew(const std::string& path) override {
    createResult out;
    // CREATE_NEW never overwrites, and the hidden attribute keeps a partial file out of sight
    // until showFile; other programs may read it but not write it.
    fileHandle h(CreateFileW(longPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!h) {
      DWORD code = GetLastError();
      // Either code means the name is taken, so the caller can try another name rather than give
      // up.
      out.exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
      out.err = systemError(code);
      return out;
    }
    out.file = std::make_unique<windowsWritable>(std::move(h));
    return out;
  }

  error showFile(const std::string& path) override {
    std::wstring name = longPath(path);
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    // Clearing the flag can leave zero, which is replaced by FILE_ATTRIBUTE_NORMAL: hidden alone
    // (0x2) becomes normal, while hidden plus archive keeps archive.
    if (!SetFileAttributesW(name.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes)) return lastError();
    return {};
  }

  std::optional<std::int64_t> freeSpace(const std::string& dir) override {
    ULARGE_INTEGER available{};
    // The first output counts the bytes open to the calling user, which honours disk quotas, not
    // the whole volume's free space.
    if (!GetDiskFreeSpaceExW(longPath(dir).c_str(), &available, nullptr, nullptr)) return std::nullopt;
    // Clamped to fit the signed result.
    if (available.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return INT64_MAX;
    return static_cast<std::int64_t>(available.QuadPart);
  }

  std::unique_ptr<readableFile> openRead(const std::string& path) override {
    fileHandle h(CreateFileW(longPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // Any failure to open gives null, with no error text.
    if (!h) return nullptr;
    return std::make_unique<windowsReadable>(std::move(h));
  }

  error remove(const std::string& path) override {
    if (!DeleteFileW(longPath(path).c_str())) return lastError();
    return {};
  }

  error markDownloaded(const std::string& path) override {
    const std::wstring name = longPath(path);
    // On a volume without named streams the name below would create a
    // second file beside the download instead of a stream of it.
    {
      // Opened only to read attributes, so that its volume's flags can be asked; the handle closes
      // at the end of this block, before the stream is written.
      fileHandle file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file) return lastError();
      DWORD flags = 0;
      if (!GetVolumeInformationByHandleW(file.get(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        return lastError();
      // No named streams: success is returned without writing a mark.
      if ((flags & FILE_NAMED_STREAMS) == 0) return {};
    }
    // The Zone.Identifier stream is the one the Windows shell reads for its download warning;
    // CREATE_ALWAYS replaces any existing mark, and no sharing is allowed while it is written.
    fileHandle h(CreateFileW((name + L":Zone.Identifier").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return lastError();
    DWORD done = 0;
    if (!WriteFile(h.get(), downloadedMark.data(), static_cast<DWORD>(downloadedMark.size()), &done, nullptr))
      return lastError();
    // A short write leaves an incomplete mark, which is reported as a write fault.
    if (done != downloadedMark.size()) return systemError(ERROR_WRITE_FAULT);
    return {};
  }
};

}  // namespace

fileSystem& localFiles() {
  // A function-local static is built once, on the first call, even with threads, and every caller
  // shares it.
  static windowsFiles files;
  return files;
}

}  // namespace host
