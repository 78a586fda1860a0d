// A rate per key (a source address): a burst of `burst` events, then one
// more per `every`. Kept as one time per key (the generic cell rate
// algorithm): the time at which the key's allowance would be full again.
//
// Runs on the relay's network thread, inside the hub.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace relay {

class rateLimit {
 public:
  using clock = std::chrono::steady_clock;
  enum class verdict {
    allowed,
    refused,       // the first refusal since the key was last allowed
    refusedAgain,  // refused, and the one before was too
  };

  rateLimit(unsigned burst, clock::duration every) : burst_(burst), every_(every) {}

  // Counts one event of `key` at `now`, if its allowance has room for it.
  [[nodiscard]] verdict take(const std::string& key, clock::time_point now);

 private:
  struct allowance {
    clock::time_point full;  // when it would be whole again
    bool refused = false;    // the last event was refused
  };
  void sweep(clock::time_point now);

  unsigned burst_;
  clock::duration every_;
  std::unordered_map<std::string, allowance> keys_;
  std::size_t sweepAbove_ = 1024;
};

}  // namespace relay
