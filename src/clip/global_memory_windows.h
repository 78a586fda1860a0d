// Owners of movable global memory, the form in which the clipboard takes
// and gives its data. Used on the calling thread only.
#pragma once

#include <windows.h>

#include <utility>

namespace host {

// A block this program allocated; freed unless handed on with release().
class globalBlock {
 public:
  globalBlock() = default;
  explicit globalBlock(HGLOBAL handle) : handle_(handle) {}
  ~globalBlock() { reset(); }
  globalBlock(globalBlock&& other) noexcept : handle_(other.release()) {}
  globalBlock& operator=(globalBlock&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  globalBlock(const globalBlock&) = delete;
  globalBlock& operator=(const globalBlock&) = delete;

  [[nodiscard]] HGLOBAL get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // The block now belongs to someone else (the clipboard).
  HGLOBAL release() { return std::exchange(handle_, nullptr); }
  void reset() {
    if (handle_) GlobalFree(std::exchange(handle_, nullptr));
  }

 private:
  HGLOBAL handle_ = nullptr;
};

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
