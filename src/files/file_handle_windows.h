// Owner of a kernel file handle from CreateFileW, which reports failure as
// INVALID_HANDLE_VALUE (not null).
#pragma once

#include <windows.h>

#include "base/unique_handle.h"

namespace host {

struct fileHandleTraits {
  using handle = HANDLE;
  static HANDLE none() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) {
    if (h) CloseHandle(h);
  }
};
using fileHandle = uniqueHandle<fileHandleTraits>;

}  // namespace host
