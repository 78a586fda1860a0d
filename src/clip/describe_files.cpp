/*
 * Turns clipboard paths into name-and-size entries for a files message, reading each UTF-8 string
 * as a path and skipping paths that are missing, are directories or cannot be examined.
 */
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "clip/clip_sync.h"

namespace host {
namespace {

std::filesystem::path pathOf(const std::string& utf8) {
  // The bytes are taken as UTF-8 whatever the system code page is.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string nameOf(const std::filesystem::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace

std::vector<proto::OfferedFile> describeFiles(const std::vector<std::string>& paths) {
  std::vector<proto::OfferedFile> list;
  for (const std::string& text : paths) {
    const std::filesystem::path path = pathOf(text);
    std::error_code ec;
    // status follows links, so a link to a directory is skipped and a link to a file gets the
    // target's size.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) size = 0;  // not a regular file: it has no size of its own
    list.push_back({nameOf(path), static_cast<std::uint64_t>(size)});
  }
  return list;
}

}  // namespace host
