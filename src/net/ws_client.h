// The WebSocket client of a relay session, kept behind this small interface
// so that only one translation unit sees Boost.Beast.
//
// Threading: each connection runs its stream on one thread of its own;
// read() and send() hand their work to it and wait for the result, so one
// read and one send may be waiting at the same time from different
// threads; sends from several threads are serialised here, one in flight. The stream answers every ping with a pong of
// the same payload, moves the read deadline on each ping only, and echoes a close from the relay before reading fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/message_kind.h"
#include "net/sender.h"
#include "proto/limits.h"

namespace host {

struct wsSettings {
  std::chrono::nanoseconds handshakeTimeout = std::chrono::seconds(45);  // connect, proxy, TLS, upgrade
  std::chrono::nanoseconds readTimeout = std::chrono::seconds(60);       // from the dial or the last ping
  std::chrono::nanoseconds pongTimeout = std::chrono::seconds(1);
  std::chrono::nanoseconds writeTimeout = std::chrono::seconds(30);
  // Once either side has sent a close or the relay broke the protocol, how
  // long the relay may take to answer the close and hang up.
  std::chrono::nanoseconds closeTimeout = std::chrono::seconds(1);
  std::uint64_t readLimit = proto::kMessageLimit;  // bytes of one incoming message
};

struct readResult {
  error err;  // set when reading has ended for good
  messageKind kind = messageKind::text;
  std::string data;
};

class wsConn : public sender {
 public:
  // The next whole message; called by one thread at a time.
  [[nodiscard]] virtual readResult read() = 0;

  // Writes one whole data message within the write deadline, from any
  // thread: the connection takes one at a time. A write that fails or
  // times out breaks the connection.
  [[nodiscard]] error send(messageKind kind, std::string_view data) override = 0;
  // Whether a write is in flight now (the ones after it wait for it).
  [[nodiscard]] virtual bool sending() const = 0;

  // Drops the network connection at once, without a close message; pending
  // and later reads and writes fail.
  virtual void close() = 0;
};

struct dialResult {
  std::shared_ptr<wsConn> conn;  // null on failure
  error err;
};

// Dials a ws:// or wss:// URL: through the proxy named by the environment
// unless NO_PROXY exempts the host, with the relay's certificate chain
// judged by checkServerChain (net/tls_trust.h) for the URL's host. The read
// deadline starts when the dial succeeds. An exception inside the client
// ends the connection with an error, never the process.
[[nodiscard]] dialResult dial(const std::string& url, const wsSettings& settings = {});

}  // namespace host
