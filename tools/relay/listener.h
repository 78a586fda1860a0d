// The relay's listening socket: accepts connections, reads the PROXY
// header that names the client of a balancer's connection, takes each
// connection from its source's rate of new connections and counts it per
// address key and in all (turning away those over a limit), does the TLS
// handshake when the relay has a certificate, and hands each connection to
// an HTTP session.
//
// On the relay's one network thread.
#pragma once

#include <memory>
#include <string>

#include "relay/beast_aliases.h"
#include "relay/connection_counts.h"
#include "relay/connection_rate.h"

namespace relay {

struct sessionContext;

class listener : public std::enable_shared_from_this<listener> {
 public:
  listener(const aliases::net::any_io_executor& ex, std::shared_ptr<sessionContext> context);

  // Binds and starts accepting; an error text, empty on success.
  [[nodiscard]] std::string start();
  void stop();
  [[nodiscard]] std::uint16_t port() const;

 private:
  class turningAway;
  aliases::net::awaitable<void> acceptLoop(std::shared_ptr<listener> me);
  aliases::net::awaitable<void> readProxyHeader(std::shared_ptr<listener> me, aliases::tcp::socket socket,
                                                std::string balancer);
  // A new connection from `address`; `rated`: it counts against that
  // address's rate of new connections.
  void admit(const std::shared_ptr<listener>& me, aliases::tcp::socket socket, std::string address, bool rated);
  aliases::net::awaitable<void> serveConnection(std::shared_ptr<listener> me, aliases::tcp::socket socket,
                                                std::string address, std::shared_ptr<connectionCounts::place> held,
                                                std::shared_ptr<turningAway> refusing);

  std::shared_ptr<sessionContext> context_;
  aliases::tcp::acceptor acceptor_;
  std::shared_ptr<connectionCounts> counts_;
  connectionRate rate_;
  unsigned turningAway_ = 0;  // connections being turned away now
  aliases::clock::time_point lastTurnedAwayLog_{};
  aliases::clock::time_point lastProxyLog_{};
};

}  // namespace relay
