// Connection limits for tests: seconds where a host waits up to a minute,
// so a connection that hangs fails its test soon.
#pragma once

#include <chrono>

#include "net/ws_client.h"
#include "support/patience.h"

namespace testing_support {

// The handshake limit sets the pace: a dial under Wine on a busy machine
// needs longer than a native one. A write gets as long as the handshake,
// a pong a quarter of it. The read limit is the caller's too: the relay
// fixture sends no pings unless asked, so a test that is not about the read
// deadline gives one that outlasts its slowest step.
// Under a sanitizer both stretch (support/patience.h).
inline host::wsSettings fastSettings(std::chrono::nanoseconds handshake = patient(std::chrono::seconds(2)),
                                     std::chrono::nanoseconds read = patient(std::chrono::seconds(3))) {
  host::wsSettings s;
  s.handshakeTimeout = handshake;
  s.readTimeout = read;
  s.writeTimeout = handshake;
  s.pongTimeout = handshake / 4;
  return s;
}

}  // namespace testing_support
