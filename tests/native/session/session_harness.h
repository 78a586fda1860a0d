// Runs one relay session against the relay fixture on a thread of its own,
// with short time limits, and installs the test user-interface bridge.
#pragma once

#include <future>
#include <thread>

#include "session/host_state.h"
#include "session/session.h"
#include "support/eventually.h"
#include "support/fast_settings.h"
#include "support/host_registration.h"
#include "support/relay_fixture.h"
#include "support/test_desktop.h"
#include "support/test_ui.h"

namespace session_tests {

using namespace std::chrono_literals;
using testing_support::eventually;

using testing_support::fastSettings;

// For a session whose test is not about the read deadline: the relay
// fixture sends no pings unless asked, so a session outliving fastSettings'
// deadline (as sanitizer builds under load do) would end on its own.
inline host::wsSettings sessionSettings() { return fastSettings(2s, 30s); }

// What main would pass down: the process-wide test desktop and interface.
inline host::sessionDesktop processSessionDesktop() {
  return testing_support::processDesktop().forSession(&testing_support::processUI());
}

class runningSession {
 public:
  explicit runningSession(const std::string& url, const host::wsSettings& settings = fastSettings(),
                          const host::sessionDesktop& desktop = processSessionDesktop())
      : result_(done_.get_future().share()) {
    thread_ = std::thread([this, url, settings, desktop] {
      done_.set_value(host::runSession(url, {testing_support::testHostID, {}}, desktop, settings));
    });
  }
  ~runningSession() { thread_.join(); }

  // The error that ended the session, once it ended within the limit.
  std::optional<host::error> waitEnd(std::chrono::milliseconds limit = 5s) {
    if (result_.wait_for(testing_support::patient(limit)) != std::future_status::ready) return std::nullopt;
    return result_.get();
  }

 private:
  std::promise<host::error> done_;
  std::shared_future<host::error> result_;
  std::thread thread_;
};

}  // namespace session_tests
