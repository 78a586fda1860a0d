// An in-memory connection to the relay for driving host code without a
// network: the session's connection (the test queues incoming text
// messages for read()), which is also the sender that clipboard sync, file
// transfers and the capture loop use.
// Everything written or sent is recorded in order; writes can be slowed
// down or made to fail, by kind, as a broken connection would. Locked:
// worker threads write while the test reads.
#pragma once

#include "net/ws_client.h"
#include "support/patience.h"

#include <atomic>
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

struct sentMessage {
  bool binary = false;
  std::string data;
};

class fakeConnection final : public host::wsConn {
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

  host::error send(host::messageKind kind, std::string_view data) override {
    ++sending_;
    struct doneSending {
      std::atomic<int>& count;
      ~doneSending() { --count; }
    } done{sending_};
    const bool binary = kind == host::messageKind::binary;
    std::chrono::nanoseconds delay{};
    std::function<void()> after;
    {
      std::lock_guard lock(mu_);
      if (binary ? failBinary_ : failText_) return {binary ? "frame write failed" : "text write failed"};
      if (binary) {
        if (binaryLeft_ == 0) return {"frame write failed"};
        if (binaryLeft_ > 0) --binaryLeft_;
        delay = binaryDelay_;
        after = afterBinary_;
      }
    }
    std::this_thread::sleep_for(delay);
    {
      std::lock_guard lock(mu_);
      sent_.push_back({binary, std::string(data)});
    }
    cv_.notify_all();
    if (after) after();
    return {};
  }

  bool sending() const override { return sending_ > 0; }

  void close() override {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  // A text message from the relay, for the next read().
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
  // Every write fails while on.
  void fail(bool on) {
    std::lock_guard lock(mu_);
    failBinary_ = failText_ = on;
  }
  // Binary writes fail once this many more have succeeded; -1: never.
  void failBinaryAfter(int count) {
    std::lock_guard lock(mu_);
    binaryLeft_ = count;
  }
  // Each binary write takes this long and then runs `after` (outside the lock).
  void slowBinary(std::chrono::nanoseconds delay, std::function<void()> after = {}) {
    std::lock_guard lock(mu_);
    binaryDelay_ = delay;
    afterBinary_ = std::move(after);
  }

  std::vector<sentMessage> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    sent_.clear();
  }

  // Waits until what was written satisfies pred.
  template <class Pred>
  bool waitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, patient(limit), [&] { return pred(sent_); });
  }
  // Waits until at least n messages were written.
  bool waitCount(std::size_t n, std::chrono::milliseconds limit = 5s) {
    return waitFor([n](const std::vector<sentMessage>& all) { return all.size() >= n; }, limit);
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> incoming_;
  std::vector<sentMessage> sent_;
  bool closed_ = false;
  bool failBinary_ = false;
  bool failText_ = false;
  int binaryLeft_ = -1;
  std::chrono::nanoseconds binaryDelay_{};
  std::function<void()> afterBinary_;
  std::atomic<int> sending_{0};
};

}  // namespace testing_support
