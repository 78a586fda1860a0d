// Runs one relay session against the relay fixture on a thread of its own,
// with short time limits, and installs the test user-interface bridge.
#pragma once

#include <future>
#include <thread>

#include "host/host_state.h"
#include "host/session.h"
#include "support/relay_fixture.h"
#include "support/test_ui.h"

namespace session_tests {

using namespace std::chrono_literals;

inline host::wsSettings fastSettings() {
  host::wsSettings s;
  s.handshakeTimeout = 2s;
  s.readTimeout = 3s;
  s.pongTimeout = 500ms;
  s.writeTimeout = 2s;
  return s;
}

class runningSession {
 public:
  runningSession(const std::string& url, const host::wsSettings& settings = fastSettings())
      : result_(done_.get_future().share()) {
    thread_ = std::thread([this, url, settings] { done_.set_value(host::runSession(url, "123456789", settings)); });
  }
  ~runningSession() { thread_.join(); }

  // The error that ended the session, once it ended within the limit.
  std::optional<host::error> waitEnd(std::chrono::milliseconds limit = 5s) {
    if (result_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return result_.get();
  }

 private:
  std::promise<host::error> done_;
  std::shared_future<host::error> result_;
  std::thread thread_;
};

// Polls until the predicate holds or the limit passes.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 3s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

}  // namespace session_tests
