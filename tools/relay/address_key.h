// What the relay counts and binds per source address: an IPv4 address as
// it is, an IPv6 address by its /64 network. One IPv6 host rotates through
// many addresses of its /64 (privacy addresses), and whoever has one
// address of a /64 usually has them all, so a finer key would neither keep
// a host's reservation nor bound a flooder.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// An IPv4 address (also one mapped into IPv6) as its dotted form, an IPv6
// address as its /64 network ("2001:db8::/64"); anything else unchanged.
[[nodiscard]] std::string addressKey(std::string_view address);

}  // namespace relay
