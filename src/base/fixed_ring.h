// A first-in, first-out queue of at most N values in place: pushing onto a
// full ring drops its oldest value. Nothing is allocated after
// construction, which the per-frame paths need.
// Not synchronised: used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>

namespace host {

template <class T, std::size_t N>
class fixedRing {
 public:
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::size_t size() const { return size_; }
  static constexpr std::size_t capacity() { return N; }

  [[nodiscard]] const T& front() const { return items_[head_]; }

  void push(const T& value) {
    if (size_ == N) pop();
    items_[(head_ + size_) % N] = value;
    ++size_;
  }

  void pop() {
    head_ = (head_ + 1) % N;
    --size_;
  }

  void clear() { head_ = size_ = 0; }

 private:
  std::array<T, N> items_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace host
