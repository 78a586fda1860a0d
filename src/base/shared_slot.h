// A shared_ptr that several threads load and store: the current session,
// the capture rectangle. Copies are
// taken under a lock that is held only for the copy.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace host {

template <class T>
class sharedSlot {
 public:
  [[nodiscard]] std::shared_ptr<T> load() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void store(std::shared_ptr<T> value) {
    std::shared_ptr<T> old;
    {
      std::lock_guard lock(mu_);
      old = std::exchange(value_, std::move(value));
    }
    // The old value is released outside the lock: its destructor may be long.
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<T> value_;
};

}  // namespace host
