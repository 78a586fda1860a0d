// The registry of a relay that runs alone: everything in its memory, the
// ID bindings also in a file when given one. Every answer is given before
// the call returns.
//
// Runs on the relay's network thread, inside the hub.
#pragma once

#include <chrono>
#include <functional>

#include "relay/id_bindings.h"
#include "relay/rate_limit.h"
#include "relay/registry.h"
#include "relay/reservations.h"

namespace relay {

struct hubLimits;

class localRegistry : public registry {
 public:
  using clock = std::chrono::steady_clock;

  localRegistry(const hubLimits& limits, std::function<clock::time_point()> now);

  void countHello(const std::string& addressKey, std::function<void(rateLimit::verdict)> done) override;
  void claimHost(const hostClaim& claim, std::function<void(claimAnswer)> done) override;
  void bindHost(const hostClaim& claim, std::function<void(std::string note)> done) override;
  void releaseHost(const std::string& id, const std::string& addressKey, bool hold) override;
  void findHost(const std::string& id, std::function<void(hostWhere)> done) override;

  // The server opens their file.
  [[nodiscard]] idBindings& bindings() { return bindings_; }

 private:
  std::function<clock::time_point()> now_;
  reservations reserved_;
  idBindings bindings_;
  rateLimit hellos_;
  rateLimit newBindings_;
};

}  // namespace relay
