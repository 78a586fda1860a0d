// The header a load balancer puts before a client's bytes to name the
// client (the PROXY protocol, version 2, in its binary form only): a
// 12-byte signature, a version and command byte, an address family and
// transport byte, a big-endian length of the rest, then the addresses and
// optional type-length-value fields, which the relay skips.
//
// A pure function of the bytes read so far; used on the relay's network
// thread before a balancer's connection is served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace relay {

struct proxyHeader {
  enum class kind {
    needMore,   // a header so far: `length` bytes at least are needed
    malformed,  // not a header, or one that breaks its own rules
    local,      // the balancer speaking for itself (its health checks)
    proxied,    // a client's connection, from `source`
  };
  kind k = kind::needMore;
  // The header's whole length, TLVs included (for needMore: the least
  // number of bytes that may complete it).
  std::size_t length = 0;
  // The client's address as the relay writes addresses (IPv4 dotted, an
  // IPv4-mapped IPv6 address as its IPv4 form, IPv6 as text); proxied only.
  std::string source;
};

// The signature and fixed part before the addresses.
inline constexpr std::size_t proxyHeaderFixed = 16;

// Reads the header at the start of `bytes`. A PROXY command for a family
// or transport the relay does not carry (UDP, UNIX sockets, unspecified)
// reads as local: the connection keeps the socket's address.
[[nodiscard]] proxyHeader parseProxyHeader(std::span<const std::uint8_t> bytes);

}  // namespace relay
