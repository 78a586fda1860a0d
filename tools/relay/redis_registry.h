// The registry of a node in a cluster: the directory of IDs, their
// bindings and holds, and the limits per address, in Redis, shared with
// every other node. The node says it is alive with a key of short expiry
// that it renews, and renews its hold of its hosts' IDs; an ID held by a
// node that is no longer alive is free. Another node asks this one to check
// a host on a channel of its own.
//
// While Redis cannot be reached, what needs it is refused as unavailable,
// the first messages are counted in memory, the connected sessions go on,
// and the hosts are put back into the directory once Redis answers again.
//
// Runs on the relay's network thread, inside the hub.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relay/beast_aliases.h"
#include "relay/rate_limit.h"
#include "relay/redis_client.h"
#include "relay/registry.h"

namespace relay {

struct hubLimits;

struct clusterTimes {
  std::chrono::milliseconds heartbeat{1000};     // the node renews its key this often
  std::chrono::milliseconds nodeExpiry{3000};    // and is taken for dead this long after the last renewal
  std::chrono::milliseconds idExpiry{600000};    // a directory entry lasts this long unless renewed
  std::chrono::milliseconds renewEvery{120000};  // the node renews its hosts' entries this often
};

class redisRegistry : public registry {
 public:
  // `hostIds` tells which hosts are online here, `checkHost` and
  // `lostHost` act on one of them (see hub).
  struct hooks {
    std::function<std::vector<std::string>()> hostIds;
    std::function<void(const std::string& id)> checkHost;
    std::function<void(const std::string& id)> lostHost;
  };

  // Two connections to Redis: one for commands, one that listens for this
  // node's checks. Keys start with `prefix`; `node` is this node's name.
  redisRegistry(const aliases::net::any_io_executor& ex, const redisClient::options& redis, std::string prefix,
                std::string node, const hubLimits& limits, std::function<void(std::string_view)> log,
                clusterTimes times = {});
  ~redisRegistry() override;

  // Starts the node's heartbeat and its listening for checks, once the hub
  // it reports to exists (the hub owns the registry).
  void start(hooks h);

  void countHello(const std::string& addressKey, std::function<void(rateLimit::verdict)> done) override;
  void claimHost(const hostClaim& claim, std::function<void(claimAnswer)> done) override;
  void bindHost(const hostClaim& claim, std::function<void(std::string note)> done) override;
  void releaseHost(const std::string& id, const std::string& addressKey, bool hold) override;
  void findHost(const std::string& id, std::function<void(hostWhere)> done) override;

  [[nodiscard]] bool up() const;
  [[nodiscard]] redisClient::statistics redisStats() const;

 private:
  struct state;
  std::shared_ptr<state> state_;
};

}  // namespace relay
