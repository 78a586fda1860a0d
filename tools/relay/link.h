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

#include "proto/close_codes.h"

namespace relay {

// The close codes the relay sends (tools/relay/README.md explains each).
namespace closeCode = proto::closeCodes;

class link {
 public:
  virtual ~link() = default;
  virtual void sendText(std::string text) = 0;
  virtual void sendBinary(std::string data) = 0;
  // Sends what is queued, then a close message; later sends are dropped.
  virtual void close(std::uint16_t code, std::string_view reason) = 0;
  // The peer registers as a host: true when the relay has room for another
  // host from its address (or in all), and from now on its messages may be
  // as long as the host's own read limit (until then, only as long as a
  // hello); false leaves it as it was, to be refused. A host `returning` to
  // the ID bound to its secret has room kept for it.
  [[nodiscard]] virtual bool admitHost(bool returning) = 0;
  // The host's user allowed the peer as its viewer: the same, without fail.
  virtual void admitViewer() = 0;
  // Checks that the peer still answers (a ping); one that does not is dropped.
  virtual void probe() = 0;
  // The peer's IP address as the relay sees it.
  [[nodiscard]] virtual const std::string& address() const = 0;
};

}  // namespace relay
