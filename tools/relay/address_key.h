// What the relay counts and binds per source address: an IPv4 address as
// it is, an IPv6 address by its /64 network. One IPv6 host rotates through
// many addresses of its /64 (privacy addresses), and whoever has one
// address of a /64 usually has them all, so a finer key would neither keep
// a host's reservation nor bound a flooder.
//
// Whoever has a /64 may well have a /56 or a /48 (what providers hand to a
// home or a site), that is 256 or 65,536 of them: the connection limits
// therefore also count an IPv6 address under its /56 and /48, each with a
// larger multiple of what one /64 may have.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace relay {

// An IPv4 address (also one mapped into IPv6) as its dotted form, an IPv6
// address as its /64 network ("2001:db8::/64"); anything else unchanged.
[[nodiscard]] std::string addressKey(std::string_view address);

// A key a connection is counted under, and the multiple of the per-address
// limits that key may have.
struct addressScope {
  std::string key;
  unsigned factor = 1;
  bool operator==(const addressScope&) const = default;
};

// Every key a connection from `address` counts under, finest first: its
// addressKey (factor 1) and, for an IPv6 address, its /56 (factor 4) and
// /48 (factor 16) networks ("2001:db8::/56").
[[nodiscard]] std::vector<addressScope> addressScopes(std::string_view address);

}  // namespace relay
