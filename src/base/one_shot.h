// A signal that is set once and then stays set; any number of threads may
// wait for it.
#pragma once

#include <condition_variable>
#include <mutex>

namespace host {

class oneShot {
 public:
  void set() {
    {
      std::lock_guard lock(mu_);
      set_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return set_; });
  }
  [[nodiscard]] bool isSet() {
    std::lock_guard lock(mu_);
    return set_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace host
