// A sender for tests: records every message written and can be told to fail
// binary writes, as a broken connection would.
#pragma once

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

class recordingSender final : public host::sender {
 public:
  host::error send(host::messageKind kind, std::string_view data) override {
    std::lock_guard lock(mu_);
    const bool binary = kind == host::messageKind::binary;
    if (binary) {
      if (binaryLeft_ == 0) return {"connection broken"};
      if (binaryLeft_ > 0) --binaryLeft_;
    }
    sent_.push_back({binary, std::string(data)});
    return {};
  }

  // Binary writes fail once this many more have succeeded; -1: never.
  void failBinaryAfter(int count) {
    std::lock_guard lock(mu_);
    binaryLeft_ = count;
  }

  std::vector<sentMessage> all() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    sent_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<sentMessage> sent_;
  int binaryLeft_ = -1;
};

}  // namespace testing_support
