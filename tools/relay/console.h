// The control console: commands typed on standard input (or written to a
// FIFO) that speak to the host that registered last as if the relay were a
// viewer's: for trying a host by hand without a viewer, and for tests.
//
//   req [RID] [IP]     a connection request (defaults: next number, 127.0.0.1)
//   cancel             withdraw it
//   viewer on|off      a viewer attaches or leaves
//   send JSON          any text message, as typed
//   quit               stop the relay
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace relay {

class hub;

class console {
 public:
  console(hub& routes, std::function<void(std::string_view)> say) : routes_(routes), say_(std::move(say)) {}
  // Runs one command line; false for "quit".
  [[nodiscard]] bool run(std::string_view line);

 private:
  hub& routes_;
  std::function<void(std::string_view)> say_;
  std::int64_t nextRid_ = 1;
};

}  // namespace relay
