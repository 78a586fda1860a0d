// A viewer attached to a session under test the way the relay brings one:
// it asks, the test interface allows at once, then the relay reports the
// viewer on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/relay_fixture.h"
#include "support/test_ui.h"

namespace testing_support {

// False (with the reason in the test's output) when the host did not accept.
[[nodiscard]] inline bool attachViewer(relayFixture& relay, testUI& ui, int rid = 1,
                                       const std::string& ip = "10.0.0.9") {
  ui.autoAnswer(true);
  relay.sendText(R"({"type":"req","rid":)" + std::to_string(rid) + R"(,"ip":")" + ip + R"("})");
  auto answer = relay.next();
  const std::string expected = R"({"rid":)" + std::to_string(rid) + R"(,"type":"accept"})";
  if (!answer || answer->binary || answer->data != expected) {
    ADD_FAILURE() << "the request " << rid << " was answered " << (answer ? answer->data : "with nothing");
    return false;
  }
  return relay.sendText(R"({"type":"viewer","on":true})");
}

}  // namespace testing_support
