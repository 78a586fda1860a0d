// One owner for every kind of handle the host closes: a uniqueHandle holds
// one handle and closes it once, when it is destroyed or replaced, unless
// it was handed on with release(). What a handle is, which value means
// none and how it is closed come from a traits type per kind:
//
//   struct regKeyTraits {
//     using handle = HKEY;
//     static HKEY none() { return nullptr; }
//     static void close(HKEY key) { RegCloseKey(key); }
//   };
//   using regKey = uniqueHandle<regKeyTraits>;
//
// close() is only ever given a handle other than none(). The traits live
// beside the Windows calls that make the handles; this header calls none.
// An owner is used by one thread at a time.
#pragma once

#include <utility>

namespace host {

template <class Traits>
class uniqueHandle {
 public:
  using handle = typename Traits::handle;

  uniqueHandle() noexcept = default;
  explicit uniqueHandle(handle h) noexcept : h_(h) {}
  ~uniqueHandle() { reset(); }
  uniqueHandle(uniqueHandle&& other) noexcept : h_(other.release()) {}
  uniqueHandle& operator=(uniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  uniqueHandle(const uniqueHandle&) = delete;
  uniqueHandle& operator=(const uniqueHandle&) = delete;

  [[nodiscard]] handle get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != Traits::none(); }

  // The handle now belongs to someone else.
  handle release() noexcept { return std::exchange(h_, Traits::none()); }

  // Closes the handle held, if any, and holds h instead.
  void reset(handle h = Traits::none()) noexcept {
    handle old = std::exchange(h_, h);
    if (old != Traits::none()) Traits::close(old);
  }

  // For a call that hands a new handle back through a pointer: the one
  // held is closed first.
  [[nodiscard]] handle* out() noexcept {
    reset();
    return &h_;
  }

 private:
  handle h_ = Traits::none();
};

}  // namespace host
