// An in-memory connection for driving a session without a network: the
// test queues incoming text messages and reads back everything written.
// Writes can be slowed down or made to fail, by kind.
#pragma once

#include "net/ws_client.h"
#include "support/eventually.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

struct written {
  bool binary = false;
  std::string data;
};

class fakeConn : public host::wsConn {
 public:
  host::readResult read() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return closed_ || !incoming_.empty(); });
    host::readResult r;
    if (incoming_.empty()) {
      r.err.message = "connection closed";
      return r;
    }
    r.data = std::move(incoming_.front());
    incoming_.pop_front();
    return r;
  }

  host::error write(host::messageKind kind, std::string_view data) override {
    const bool binary = kind == host::messageKind::binary;
    std::chrono::nanoseconds delay{};
    std::function<void()> after;
    {
      std::lock_guard lock(mu_);
      if (binary ? failBinary_ : failText_) return {binary ? "frame write failed" : "text write failed"};
      delay = binary ? binaryDelay_ : std::chrono::nanoseconds{};
      if (binary) after = afterBinary_;
    }
    std::this_thread::sleep_for(delay);
    {
      std::lock_guard lock(mu_);
      written_.push_back({binary, std::string(data)});
    }
    cv_.notify_all();
    if (after) after();
    return {};
  }

  void close() override {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  void push(std::string text) {
    {
      std::lock_guard lock(mu_);
      incoming_.push_back(std::move(text));
    }
    cv_.notify_all();
  }

  void failBinary(bool on) {
    std::lock_guard lock(mu_);
    failBinary_ = on;
  }
  void failText(bool on) {
    std::lock_guard lock(mu_);
    failText_ = on;
  }
  // Each binary write takes this long and then runs `after` (outside the lock).
  void slowBinary(std::chrono::nanoseconds delay, std::function<void()> after = {}) {
    std::lock_guard lock(mu_);
    binaryDelay_ = delay;
    afterBinary_ = std::move(after);
  }

  std::vector<written> all() {
    std::lock_guard lock(mu_);
    return written_;
  }

  // Waits until the written messages satisfy pred.
  template <class Pred>
  bool waitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return pred(written_); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> incoming_;
  std::vector<written> written_;
  bool closed_ = false;
  bool failBinary_ = false;
  bool failText_ = false;
  std::chrono::nanoseconds binaryDelay_{};
  std::function<void()> afterBinary_;
};

}  // namespace testing_support
