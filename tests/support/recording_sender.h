// A sender that records every message instead of writing it to a relay;
// sends can be made to fail. Locked: clipboard tasks send while the test
// reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/sender.h"

namespace testing_support {

struct sentMessage {
  bool binary = false;
  std::string data;
};

class recordingSender : public host::sender {
 public:
  host::error send(host::messageKind kind, std::string_view data) override {
    {
      std::lock_guard lock(mu_);
      if (fail_) return {"send failed"};
      sent_.push_back({kind == host::messageKind::binary, std::string(data)});
    }
    cv_.notify_all();
    return {};
  }

  std::vector<sentMessage> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    sent_.clear();
  }
  void fail(bool on) {
    std::lock_guard lock(mu_);
    fail_ = on;
  }

  // Waits until at least n messages were recorded.
  bool waitCount(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return sent_.size() >= n; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<sentMessage> sent_;
  bool fail_ = false;
};

}  // namespace testing_support
