// One WebSocket peer of the relay as the routing sees it. The server gives
// each connection such a link; the tests give fakes that record.
//
// A link never calls back into the hub from these methods: sending and
// closing only queue work, and the server reports the end of a connection
// to the hub later, from its own read loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace relay {

// Close codes the relay sends (tools/relay/README.md explains each).
namespace closeCode {
inline constexpr std::uint16_t notJson = 1007;    // a text message that is not one JSON object
inline constexpr std::uint16_t tooSlow = 1008;    // the peer does not read what it is sent
inline constexpr std::uint16_t kicked = 4000;     // the host ended the viewing
inline constexpr std::uint16_t badHello = 4400;   // the first message is no valid registration
inline constexpr std::uint16_t denied = 4403;     // the host's user refused the connection
inline constexpr std::uint16_t noHost = 4404;     // no host with that ID is online
inline constexpr std::uint16_t noHello = 4408;    // no first message in time
inline constexpr std::uint16_t idOnline = 4409;   // a host with that ID is already online
inline constexpr std::uint16_t hostGone = 4410;   // the host went offline
inline constexpr std::uint16_t tooMany = 4420;    // over a limit on hellos, requests or connections
inline constexpr std::uint16_t busy = 4429;       // the host has another viewer
}  // namespace closeCode

class link {
 public:
  virtual ~link() = default;
  virtual void sendText(std::string text) = 0;
  virtual void sendBinary(std::string data) = 0;
  // Sends what is queued, then a close message; later sends are dropped.
  virtual void close(std::uint16_t code, std::string_view reason) = 0;
  // The peer is a registered host or an attached viewer: from now on its
  // messages may be as long as the host's own read limit (until then, only
  // as long as a hello).
  virtual void admit() = 0;
  // Checks that the peer still answers (a ping); one that does not is dropped.
  virtual void probe() = 0;
  // The peer's IP address as the relay sees it.
  [[nodiscard]] virtual const std::string& address() const = 0;
};

}  // namespace relay
