// What a test waited for: a value, or nothing when the wait ran out.
// Reading through an empty one fails the test with a plain message and
// reads an empty value, so a late message shows as a failure and never as
// a read of memory that was never set.
#pragma once

#include <optional>
#include <utility>

#include <gtest/gtest.h>

namespace testing_support {

template <class T>
class awaited {
 public:
  awaited() = default;
  awaited(std::nullopt_t) {}
  awaited(T value) : value_(std::move(value)) {}

  explicit operator bool() const { return value_.has_value(); }

  T& operator*() { return value_ ? *value_ : nothing(); }
  const T& operator*() const { return value_ ? *value_ : nothing(); }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }

 private:
  T& nothing() const {
    ADD_FAILURE() << "nothing arrived in time";
    none_ = T{};
    return none_;
  }

  std::optional<T> value_;
  mutable T none_{};
};

}  // namespace testing_support
