/*
 * Turns a source address into the keys the relay counts it under. Unparsable text stays as given,
 * and IPv4 or IPv4-mapped IPv6 becomes one dotted key. Other IPv6 gets its /64, /56 and /48
 * networks, and addressKey takes the first of them.
 */
#include "relay/address_key.h"

#include <algorithm>

#include <boost/asio/ip/address.hpp>

namespace relay {
namespace {

namespace ip = boost::asio::ip;

// The network of the first `bits` bits (a multiple of 8) of an IPv6 address.
std::string network(const ip::address_v6& address, int bits) {
  ip::address_v6::bytes_type bytes = address.to_bytes();
  // Zeroes every byte past the prefix: for 48 bits, bytes 6 to 15, so 2001:db8:1:2::5 gives
  // "2001:db8:1::/48".
  std::fill(bytes.begin() + bits / 8, bytes.end(), 0);
  return ip::address_v6(bytes).to_string() + "/" + std::to_string(bits);
}

}  // namespace

std::vector<addressScope> addressScopes(std::string_view address) {
  boost::system::error_code ec;
  const ip::address parsed = ip::make_address(std::string(address), ec);
  if (ec) return {{std::string(address), 1}};
  if (parsed.is_v4()) return {{parsed.to_string(), 1}};
  const ip::address_v6 v6 = parsed.to_v6();
  // The mapped form is unwrapped so that it shares its IPv4 address's key.
  if (v6.is_v4_mapped()) return {{ip::make_address_v4(ip::v4_mapped, v6).to_string(), 1}};
  return {{network(v6, 64), 1}, {network(v6, 56), 4}, {network(v6, 48), 16}};
}

std::string addressKey(std::string_view address) { return addressScopes(address).front().key; }

}  // namespace relay
