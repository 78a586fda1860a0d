// Where received files go and how each gets a name of its own there.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "files/file_system.h"
#include "base/error.h"

namespace host {

// Downloads\velmora in the user's home folder, or relative to the working
// folder when the home is unknown. Created with its parents on every call;
// a folder that cannot be created shows up when the file is created.
[[nodiscard]] std::string saveDir(fileSystem& files);

struct uniqueFile {
  std::unique_ptr<writableFile> file;  // null on failure
  std::string name;                    // the name used
  std::string path;
  error err;
};

// Creates dir/name, or the first free of "stem (1).ext" to "stem (999).ext";
// an error other than "exists" ends the search at once.
[[nodiscard]] uniqueFile createUnique(fileSystem& files, std::string_view dir, std::string_view name);

inline constexpr int uniqueAttempts = 1000;

}  // namespace host
