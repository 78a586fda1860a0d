/*
 * Puts received files in a fixed folder under home and finds each a free name by calling createNew
 * on numberedName's candidates in turn. Only an "exists" failure moves to the next number; after
 * 1000 such failures the last error is returned with no file.
 */
#include "files/download_folder.h"

#include "files/file_names.h"

namespace host {

std::string saveDir(fileSystem& files) {
  std::string dir = joinPath(files, joinPath(files, files.homeDir(), "Downloads"), "velmora");
  (void)files.createDirectories(dir);
  return dir;
}

uniqueFile createUnique(fileSystem& files, std::string_view dir, std::string_view name) {
  uniqueFile out;
  for (int attempt = 0; attempt < uniqueAttempts; ++attempt) {
    std::string candidate = numberedName(name, attempt);
    std::string path = joinPath(files, dir, candidate);
    createResult made = files.createNew(path);
    if (made.file) {
      out.file = std::move(made.file);
      out.name = std::move(candidate);
      out.path = std::move(path);
      return out;
    }
    out.err = std::move(made.err);
    if (!made.exists) return out;
  }
  return out;
}

}  // namespace host
