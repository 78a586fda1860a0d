// Owners of movable global memory, the form in which the clipboard takes
// and gives its data. Used on the calling thread only.
#pragma once

#include <windows.h>

#include "base/unique_handle.h"

namespace host {

// A block this program allocated; freed unless handed on (to the
// clipboard) with release().
struct globalBlockTraits {
  using handle = HGLOBAL;
  static HGLOBAL none() { return nullptr; }
  static void close(HGLOBAL block) { GlobalFree(block); }
};
using globalBlock = uniqueHandle<globalBlockTraits>;

// A lock on a block (ours or the clipboard's), unlocked when destroyed.
class globalLock {
 public:
  explicit globalLock(HGLOBAL handle) : handle_(handle), data_(handle ? GlobalLock(handle) : nullptr) {}
  ~globalLock() {
    if (data_) GlobalUnlock(handle_);
  }
  globalLock(const globalLock&) = delete;
  globalLock& operator=(const globalLock&) = delete;

  // Null when the block could not be locked.
  [[nodiscard]] void* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  HGLOBAL handle_;
  void* data_;
};

}  // namespace host
