// A relay made of a bare TCP listener, for what a WebSocket library would
// never send: the test performs (or withholds, or trickles) the HTTP
// upgrade itself and writes frames byte for byte, broken ones included. It
// reads the host's frames (unmasked for the test) to see registrations and
// close codes.
//
// Everything runs on the calling thread: each method does its own network
// work and returns when it is done or its time limit has passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

using namespace std::chrono_literals;

namespace opcode {
inline constexpr std::uint8_t continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA;
}

// One frame as it goes on the wire from the relay.
struct frameSpec {
  std::uint8_t opcode = opcode::text;
  std::string payload;
  bool fin = true;
  std::uint8_t rsv = 0;  // the three reserved bits, 0 to 7
  bool masked = false;   // servers must not mask
  // Written as the 64-bit length instead of the payload's real length.
  std::optional<std::uint64_t> declaredLength{};
};
[[nodiscard]] std::string encodeFrame(const frameSpec& frame);

// A close frame's payload: the code, big-endian, then the reason.
[[nodiscard]] std::string closePayload(int code, std::string_view reason = "");

// A frame the host sent, unmasked.
struct hostFrame {
  std::uint8_t opcode = 0;
  bool fin = true;
  std::string payload;
  // For a close frame with a code.
  [[nodiscard]] std::optional<int> closeCode() const;
};

class rawRelay {
 public:
  rawRelay();
  ~rawRelay();
  rawRelay(const rawRelay&) = delete;
  rawRelay& operator=(const rawRelay&) = delete;

  std::uint16_t port() const;
  std::string url() const;  // ws://127.0.0.1:port/ws
  // TCP connections accepted so far.
  int accepted() const;

  // The next TCP connection becomes the current one (the previous one is
  // closed). A small receive buffer makes the host's writes back up soon
  // once the test stops reading.
  bool accept(std::chrono::milliseconds limit = 5s, int receiveBuffer = 0);
  // The HTTP upgrade request, read up to its empty line.
  std::optional<std::string> readRequest(std::chrono::milliseconds limit = 5s);
  // The 101 answer to `request`, whole or one byte every `perByte`; false
  // once the host has gone away.
  bool upgrade(const std::string& request, std::chrono::milliseconds perByte = 0ms);
  // accept, readRequest and upgrade.
  bool handshake(std::chrono::milliseconds limit = 5s);

  bool send(std::string_view bytes);
  bool send(const frameSpec& frame) { return send(encodeFrame(frame)); }
  // The next frame of any kind the host sent.
  std::optional<hostFrame> readFrame(std::chrono::milliseconds limit = 5s);
  // Frames until one with this opcode, or nothing.
  std::optional<hostFrame> readUntil(std::uint8_t opcode, std::chrono::milliseconds limit = 5s);
  // Reads and throws away until the host closes the TCP connection.
  bool waitClosed(std::chrono::milliseconds limit = 5s);
  // Closes the current TCP connection without a close frame.
  void drop();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace testing_support
