/*
 * joinPath adds the first separator only when dir is non-empty and lacks a trailing one, so "" and
 * "x" give "x"; baseName strips trailing separators before taking the last element, so "a/b/"
 * gives "b".
 */
#include "files/file_system.h"

namespace host {

std::string joinPath(const fileSystem& files, std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && files.separators().find(out.back()) == std::string_view::npos) out += files.separators()[0];
  out += name;
  return out;
}

std::string baseName(const fileSystem& files, std::string_view path) {
  std::string_view separators = files.separators();
  while (!path.empty() && separators.find(path.back()) != std::string_view::npos) path.remove_suffix(1);
  std::size_t at = path.find_last_of(separators);
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

}  // namespace host
