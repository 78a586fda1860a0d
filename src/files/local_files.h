// The file system of this machine (local_files_windows.cpp; the native
// build's local_files_posix.cpp serves the tests). Safe to use from any
// thread; each open file belongs to one thread at a time.
#pragma once

#include "files/file_system.h"

namespace host {

[[nodiscard]] fileSystem& localFiles();

}  // namespace host
