/*
 * Keeps, from when it is built, "/" plus the name of each regular file directly in one folder
 * whose extension has a content type below, and reads a listed file whole on each request. find()
 * opens only a path on that list; an unknown name, an unreadable file or one over 16 MiB gives
 * nothing.
 */
#include "relay/web_files.h"

#include <fstream>
#include <iterator>

namespace relay {
namespace {

constexpr std::uintmax_t largestFile = 16 * 1024 * 1024;

std::string_view typeOf(const std::filesystem::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".bin") return "application/octet-stream";
  return {};
}

}  // namespace

webFiles::webFiles(const std::filesystem::path& folder, bool withBench) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec) || typeOf(entry.path()).empty()) continue;
    if (!withBench && entry.path().stem() == "bench") continue;
    files_["/" + entry.path().filename().string()] = entry.path();
  }
}

std::optional<webFile> webFiles::find(std::string_view target) const {
  // With neither ? nor #, find_first_of gives npos and substr keeps the whole target;
  // "/app.js?v=2#x" becomes "/app.js".
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (path == "/") path = "/index.html";
  auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  std::error_code ec;
  // A file that cannot be sized sets ec and is refused like an oversized one.
  if (std::filesystem::file_size(found->second, ec) > largestFile || ec) return std::nullopt;
  std::ifstream in(found->second, std::ios::binary);
  if (!in) return std::nullopt;
  webFile file{std::string(std::istreambuf_iterator<char>(in), {}), typeOf(found->second)};
  return file;
}

}  // namespace relay
