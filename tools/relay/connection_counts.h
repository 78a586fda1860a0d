// The connections the relay holds, counted per address key (each key of
// addressScopes, with its multiple of the limits) and in all, by what they
// are:
//
// - on their way in: page loads, TLS and WebSocket handshakes, connections
//   that have not said who they are, viewers waiting for the host's answer.
//   Cheap to open and to hold, and short-lived when honest: few per key.
// - registered: hosts that registered an ID, and viewers their host's user
//   allowed. An office behind one NAT address runs many hosts: more per key.
//
// In all, no connection beyond the hard limit (it is what the relay's file
// descriptors are sized for), and registered ones only up to the general
// limit below it: the rest is left to connections on their way in, so that
// the page, viewers asking for the hosts online and hosts saying hello still
// get in while strangers hold every place a registration may take.
//
// On the relay's one network thread.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "relay/address_key.h"

namespace relay {

// tools/relay/README.md gives the reasons for the defaults.
struct connectionLimits {
  unsigned unregisteredPerKey = 32;  // connections on their way in, per key (times its factor)
  unsigned registeredPerKey = 128;   // registered connections, per key (times its factor)
  unsigned inAll = 4000;             // the hard limit
};

class connectionCounts : public std::enable_shared_from_this<connectionCounts> {
 public:
  // One connection's share of the counts, from entry to its end.
  class place {
   public:
    place(std::shared_ptr<connectionCounts> owner, std::vector<addressScope> scopes);
    ~place();
    place(const place&) = delete;
    place& operator=(const place&) = delete;

    // The connection registered as a host: true when it may, and it counts
    // as registered from now on; false leaves it as it was. A host returning
    // to the ID bound to its secret may also take the last tenth.
    [[nodiscard]] bool registerHost(bool returning = false);
    // The host's user allowed the connection as its viewer: it counts as
    // registered from now on, whatever the counts (a person let it in).
    void attachViewer();

   private:
    void leaveWayIn();
    std::shared_ptr<connectionCounts> owner_;
    std::vector<addressScope> scopes_;
    bool registered_ = false;
  };

  explicit connectionCounts(connectionLimits limits) : limits_(limits) {}

  // A new connection from the address of these keys: its place, or nothing
  // when the relay holds as many connections as it may, or one of the keys
  // as many on their way in.
  [[nodiscard]] std::shared_ptr<place> enter(std::vector<addressScope> scopes);

  // What registered connections may take in all: nine tenths of the hard
  // limit. Between the two, a host returning to the ID bound to its secret
  // is still let in while strangers hold every other place a registration
  // may take (its own address's limit still holds).
  [[nodiscard]] unsigned generalLimit() const { return limits_.inAll - limits_.inAll / 10; }
  [[nodiscard]] unsigned open() const { return open_; }
  [[nodiscard]] unsigned registered() const { return registered_; }

 private:
  struct tally {
    unsigned wayIn = 0;
    unsigned registered = 0;
  };
  void release(const std::vector<addressScope>& scopes, bool registered);

  connectionLimits limits_;
  std::unordered_map<std::string, tally> perKey_;
  unsigned open_ = 0;
  unsigned registered_ = 0;
};

}  // namespace relay
