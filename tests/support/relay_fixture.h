// A relay for tests: a WebSocket server on loopback (ws, or wss with a
// certificate from a test authority) that the test drives step by step.
// It accepts one host connection at a time, records what the host sends
// (data messages, pongs, its close code) and sends what the test asks for
// (text, binary, pings, close, or a dropped TCP connection).
//
// All network work runs on the fixture's own thread; every method may be
// called from the test's thread and waits for its outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/awaited.h"
#include "support/test_pki.h"

namespace testing_support {

using namespace std::chrono_literals;

struct relayMessage {
  bool binary = false;
  std::string data;
};

class relayFixture {
 public:
  // Plain ws, or wss with pki's certificate and key.
  relayFixture();
  explicit relayFixture(const testPKI& pki);
  ~relayFixture();
  relayFixture(const relayFixture&) = delete;
  relayFixture& operator=(const relayFixture&) = delete;

  std::uint16_t port() const;
  // ws://127.0.0.1:port/ws, or wss://<host>:port/ws.
  std::string url(const std::string& host = "127.0.0.1") const;

  // Waits for a host connection that finished its WebSocket handshake and
  // that no earlier accept() returned; it becomes the current connection.
  bool accept(std::chrono::milliseconds limit = 5s);
  // Number of handshakes accepted so far.
  int accepted() const;
  // The handshake request of the current connection, as received.
  std::string handshakeRequest() const;

  // The next data message the host sent on the current connection.
  awaited<relayMessage> next(std::chrono::milliseconds limit = 5s);
  // The next binary message, the text ones before it read and dropped (a
  // viewer's stream has begun once its first picture came).
  awaited<relayMessage> nextBinary(std::chrono::milliseconds limit = 5s);
  // The payload of the next pong the host sent.
  std::optional<std::string> nextPong(std::chrono::milliseconds limit = 5s);
  // Waits until the current connection has ended, from either side.
  bool waitEnded(std::chrono::milliseconds limit = 5s);
  // The close code the host sent on the current connection, if any.
  std::optional<int> hostCloseCode() const;

  bool sendText(const std::string& text);
  bool sendBinary(const std::string& data);
  // Writes the messages one after another without a wait between them.
  bool sendBinaries(std::span<const std::string> messages);
  bool ping(const std::string& payload);
  // Sends a close with the code and waits for the host's answer; the code
  // of the answer is hostCloseCode().
  bool close(int code);
  // Drops the TCP connection without a close message.
  void drop();
  // Reads only `more` further messages from the host and then stops, so
  // that the host's writes back up once the socket buffers are full.
  void pauseReading(int more = 1);

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// A tiny HTTP CONNECT proxy on loopback that remembers each request's
// header block and then relays bytes both ways.
class proxyFixture {
 public:
  proxyFixture();
  ~proxyFixture();
  proxyFixture(const proxyFixture&) = delete;
  proxyFixture& operator=(const proxyFixture&) = delete;

  std::uint16_t port() const;
  // The header blocks of the CONNECT requests received so far.
  std::vector<std::string> requests() const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace testing_support
