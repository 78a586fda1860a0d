// What every node of a relay must agree on: which node holds a host's ID,
// the IDs bound to their hosts' secrets, the IDs held for the address of
// their last host, and the counts of first messages and new bindings per
// address. One relay keeps them in its memory (localRegistry); the nodes of
// a cluster share them in Redis (redisRegistry).
//
// Answers come through callbacks: a registry in memory calls them before it
// returns, one in Redis when the reply has come. A callback may come after
// the connection that asked is gone; the hub checks.
//
// Runs on the relay's network thread, inside the hub.
#pragma once

#include <functional>
#include <string>

#include "relay/rate_limit.h"

namespace relay {

class registry {
 public:
  // A host's registration: its ID, its secret (may be empty) and the key
  // of its address (addressKey).
  struct hostClaim {
    std::string id;
    std::string secret;
    std::string addressKey;
    bool returning = false;  // claimed as bound to this secret (bindHost has nothing to do)
  };

  struct claimAnswer {
    enum class outcome {
      claimed,          // the ID is this node's now (or already was)
      tooFast,          // the address is over its rate of first messages
      refused,          // bound to another secret, or held for another address
      onlineElsewhere,  // another node holds it and is alive; it has been asked to check its host
      unavailable,      // the directory cannot be reached
    };
    outcome result = outcome::unavailable;
    bool returning = false;                                  // claimed: the ID is bound to this host's secret
    std::string why;                                         // refused, onlineElsewhere: for the log
    rateLimit::verdict hello = rateLimit::verdict::allowed;  // tooFast: the first refusal of a run, or not
  };

  struct hostWhere {
    enum class outcome { nowhere, here, elsewhere, unavailable };
    outcome result = outcome::unavailable;
    std::string node;  // elsewhere: the node that holds the host
  };

  virtual ~registry() = default;

  // One first message from an address: whether the address is within its
  // rate. (A host's registration is counted by claimHost.)
  virtual void countHello(const std::string& addressKey, std::function<void(rateLimit::verdict)> done) = 0;
  // A host asks for its ID, which counts as a first message of its address:
  // the address's rate, the ID's binding, its holder and its hold for an
  // address decide; claimed, it is this node's until released, and held for
  // no address any more.
  virtual void claimHost(const hostClaim& claim, std::function<void(claimAnswer)> done) = 0;
  // The claimed host was admitted: an unbound ID is bound to its secret,
  // within its address's rate of new bindings (nothing to do for a host
  // without a secret, or returning to its binding). `done` gets what became of
  // the binding, for the log (empty: nothing to say).
  virtual void bindHost(const hostClaim& claim, std::function<void(std::string note)> done) = 0;
  // This node's host of `id` has left, or was not admitted after all
  // (`hold` false): the ID is free, and an unbound one is held for the
  // address it left from, when `hold`.
  virtual void releaseHost(const std::string& id, const std::string& addressKey, bool hold) = 0;
  // Where a viewer finds the host of `id`, when it is not on this node.
  virtual void findHost(const std::string& id, std::function<void(hostWhere)> done) = 0;
};

}  // namespace relay
