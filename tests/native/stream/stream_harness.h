// A relay session against the relay fixture, on a thread of its own, with
// the test desktop and user interface installed, and readers for what the
// host streams: JSON messages and frame headers.
#pragma once

#include "support/attach_viewer.h"
#include "support/eventually.h"
#include "support/fast_settings.h"
#include "support/frame_header.h"
#include "support/host_registration.h"
#include "session/host_state.h"
#include "session/session.h"
#include "support/relay_fixture.h"
#include "support/test_desktop.h"
#include "support/test_ui.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <optional>
#include <string>
#include <thread>

namespace stream_tests {

using namespace std::chrono_literals;
using testing_support::eventually;

using testing_support::frameHeader;
using testing_support::headerOf;

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { level_ = 1; }

  // Starts a session and takes the registration and the first qual.
  void connect() {
    // No pings come from the relay fixture: the read deadline must outlast
    // the slowest test in a sanitizer build.
    const host::wsSettings settings = testing_support::fastSettings(2s, 60s);
    result_ = std::async(std::launch::async, [url = relay_.url(), settings, desktop = desk_.forSession(&ui_, level_)] {
      return host::runSession(url, {testing_support::testHostID, {}}, desktop, settings);
    });
    ASSERT_TRUE(relay_.accept());
    ASSERT_TRUE(relay_.next());  // registration
    ASSERT_TRUE(relay_.next());  // qual
  }

  // An approved request, then the viewer attaches.
  void attach() { ASSERT_TRUE(testing_support::attachViewer(relay_, ui_)); }

  // Drops the connection and waits for the session to end.
  void end() {
    relay_.drop();
    ASSERT_EQ(result_.wait_for(testing_support::patient(5s)), std::future_status::ready);
    (void)result_.get();
  }

  // The next message, which must be text; parsed.
  nlohmann::json text(std::chrono::milliseconds limit = 10s) {
    auto m = relay_.next(limit);
    if (!m) {
      ADD_FAILURE() << "no message";
      return {};
    }
    if (m->binary) {
      ADD_FAILURE() << "a frame " << headerOf(m->data) << " where text was expected";
      return {};
    }
    return nlohmann::json::parse(m->data);
  }

  // The next text message, passing over frames; null when none comes.
  nlohmann::json textSkippingFrames(std::chrono::milliseconds limit) {
    while (auto m = relay_.next(limit))
      if (!m->binary) return nlohmann::json::parse(m->data);
    return nullptr;
  }

  // The next message, which must be a frame; its header.
  frameHeader frame(std::chrono::milliseconds limit = 10s) {
    auto m = relay_.next(limit);
    if (!m) {
      ADD_FAILURE() << "no message";
      return {};
    }
    if (!m->binary) {
      ADD_FAILURE() << "text " << m->data << " where a frame was expected";
      return {};
    }
    return headerOf(m->data);
  }

  // Nothing arrives for a while.
  void quiet(std::chrono::milliseconds limit = 400ms) {
    if (auto m = relay_.next(limit)) ADD_FAILURE() << "unexpected " << (m->binary ? "frame" : m->data);
  }

  testing_support::testDesktop desk_;
  testing_support::testUI ui_;
  testing_support::relayFixture relay_;
  std::future<host::error> result_;
  std::int64_t level_ = 1;  // the -level option of the next session
};

}  // namespace stream_tests
