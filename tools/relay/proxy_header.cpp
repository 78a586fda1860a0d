#include "relay/proxy_header.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <array>

namespace relay {
namespace {

namespace ip = boost::asio::ip;

constexpr std::array<std::uint8_t, 12> signature = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                    0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

constexpr std::uint8_t commandLocal = 0x0;
constexpr std::uint8_t commandProxy = 0x1;
constexpr std::uint8_t familyInet = 0x1;
constexpr std::uint8_t familyInet6 = 0x2;
constexpr std::uint8_t familyUnix = 0x3;
constexpr std::uint8_t transportStream = 0x1;

proxyHeader needMore(std::size_t length) { return {proxyHeader::kind::needMore, length, {}}; }
proxyHeader malformed() { return {proxyHeader::kind::malformed, 0, {}}; }

// The family and transport byte may take only these values: unspecified,
// or TCP or UDP over IPv4, IPv6 or a UNIX socket. Anything else is to be
// refused, not guessed at.
bool knownFamily(std::uint8_t byte) {
  const std::uint8_t family = byte >> 4, transport = byte & 0x0F;
  if (byte == 0x00) return true;
  return family >= familyInet && family <= familyUnix && (transport == 1 || transport == 2);
}

// The bytes the addresses of a family take (source and destination, then
// for IP their ports).
std::size_t addressBytes(std::uint8_t family) {
  switch (family) {
    case familyInet: return 4 + 4 + 2 + 2;
    case familyInet6: return 16 + 16 + 2 + 2;
    case familyUnix: return 108 + 108;
    default: return 0;
  }
}

std::string sourceOf(std::uint8_t family, const std::uint8_t* at) {
  if (family == familyInet) {
    ip::address_v4::bytes_type b;
    std::copy(at, at + b.size(), b.begin());
    return ip::address_v4(b).to_string();
  }
  ip::address_v6::bytes_type b;
  std::copy(at, at + b.size(), b.begin());
  const ip::address_v6 v6(b);
  // A balancer listening on IPv6 names its IPv4 clients this way; the
  // relay counts and logs them as the IPv4 addresses they are.
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6).to_string();
  return v6.to_string();
}

}  // namespace

proxyHeader parseProxyHeader(std::span<const std::uint8_t> bytes) {
  // Each check needs only the bytes before it, so that a prefix of a valid
  // header always reads as needing more, and a malformed one is told as
  // soon as its first wrong byte is there.
  const std::size_t compared = std::min(bytes.size(), signature.size());
  if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(compared), signature.begin()))
    return malformed();
  if (bytes.size() <= 12) return needMore(proxyHeaderFixed);
  const std::uint8_t version = bytes[12] >> 4, command = bytes[12] & 0x0F;
  if (version != 2 || (command != commandLocal && command != commandProxy)) return malformed();
  if (bytes.size() <= 13) return needMore(proxyHeaderFixed);
  if (!knownFamily(bytes[13])) return malformed();
  const std::uint8_t family = bytes[13] >> 4, transport = bytes[13] & 0x0F;
  if (bytes.size() < proxyHeaderFixed) return needMore(proxyHeaderFixed);
  const std::size_t rest = std::size_t{bytes[14]} << 8 | bytes[15];
  if (command == commandProxy && rest < addressBytes(family)) return malformed();
  const std::size_t length = proxyHeaderFixed + rest;
  if (bytes.size() < length) return needMore(length);
  if (command == commandProxy && transport == transportStream && (family == familyInet || family == familyInet6))
    return {proxyHeader::kind::proxied, length, sourceOf(family, bytes.data() + proxyHeaderFixed)};
  return {proxyHeader::kind::local, length, {}};
}

}  // namespace relay
