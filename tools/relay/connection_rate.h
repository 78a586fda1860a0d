// New connections per source, taken at accept: a burst, then one more per
// `every`, for each key an address counts under (addressScopes), the /56
// and /48 of an IPv6 address with their factor times the burst and the
// pace. Opening connections costs the relay a handshake each (a TLS one
// with a certificate), and a source that opens them as fast as its line
// allows could otherwise keep every place of its own taken however short
// each one's time.
//
// On the relay's one network thread.
#pragma once

#include <chrono>
#include <map>
#include <vector>

#include "relay/address_key.h"
#include "relay/rate_limit.h"

namespace relay {

class connectionRate {
 public:
  using clock = std::chrono::steady_clock;

  // `burst` 0: no limit.
  connectionRate(unsigned burst, clock::duration every) : burst_(burst), every_(every) {}

  // Counts a new connection from the address of these keys at `now`:
  // false when one of them has no room for it.
  [[nodiscard]] bool take(const std::vector<addressScope>& scopes, clock::time_point now);

 private:
  unsigned burst_;
  clock::duration every_;
  std::map<unsigned, rateLimit> perFactor_;  // one rate for the keys of each factor
};

}  // namespace relay
