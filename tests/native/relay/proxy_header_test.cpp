// The PROXY protocol v2 header as a balancer sends it, written out byte by
// byte: the client's address, the balancer's own checks, what the relay
// does not carry, and everything that is no such header.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "relay/proxy_header.h"

namespace {

using kind = relay::proxyHeader::kind;

// The bytes of a string literal, NULs included.
template <std::size_t N>
std::string raw(const char (&text)[N]) {
  // Taking N - 1 bytes drops the literal's terminating NUL while keeping any NUL bytes inside it,
  // which strlen-based construction would cut off.
  return std::string(text, N - 1);
}

// Views the string's bytes as unsigned 8-bit values without copying, since parseProxyHeader takes
// a byte span.
relay::proxyHeader parse(const std::string& bytes) {
  return relay::parseProxyHeader(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The signature every header starts with, then the rest.
std::string v2(const std::string& rest) { return raw("\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0A") + rest; }

// One input and the outcome expected from parsing it.
struct headerCase {
  // Names the case in failure messages.
  const char* what;
  std::string bytes;
  kind k;
  // For proxied and local this is the header's full size, signature included. It is 0 for
  // malformed.
  std::size_t length;  // the header's, or for needMore the bytes needed
  // The client address as text, set only for proxied headers and empty otherwise.
  std::string source = {};
};

// The table is built once in a function-local static and shared by both tests.
const std::vector<headerCase>& headerCases() {
  // The groups are, in order: headers naming a TCP client, headers that name no one (LOCAL, UDP,
  // UNIX, unspecified family), inputs too short to decide, and inputs that are no valid header.
  // Lengths add up as the 16 bytes before any address plus what follows. IPv4 is 16 + 12 = 28,
  // IPv6 is 16 + 36 = 52, UNIX is 16 + 216 = 232, and the ALPN TLV adds 11 bytes to reach 39.
  static const std::vector<headerCase> cases = {
      {"TCP over IPv4",
       v2(raw("\x21\x11\x00\x0C"
              "\xCB\x00\x71\x07"     // 203.0.113.7
              "\x7F\x00\x00\x01"     // to 127.0.0.1
              "\xD4\x31\x01\xBB")),  // ports 54321, 443
       kind::proxied, 28, "203.0.113.7"},
      {"TCP over IPv6",
       v2(raw("\x21\x21\x00\x24"
              "\x20\x01\x0D\xB8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07"  // 2001:db8::7
              "\x20\x01\x0D\xB8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01"
              "\xD4\x31\x01\xBB")),
       kind::proxied, 52, "2001:db8::7"},
      {"an IPv4 client of a balancer listening on IPv6",
       v2(raw("\x21\x21\x00\x24"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF\xC6\x33\x64\x09"  // ::ffff:198.51.100.9
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01"
              "\xD4\x31\x01\xBB")),
       kind::proxied, 52, "198.51.100.9"},
      {"TLVs after the addresses are skipped",
       v2(raw("\x21\x11\x00\x17"
              "\xC0\x00\x02\x05\x7F\x00\x00\x01\xD4\x31\x01\xBB"
              "\x01\x00\x08http/1.1")),  // ALPN
       kind::proxied, 39, "192.0.2.5"},
      {"the client's bytes after the header are not part of it",
       v2(raw("\x21\x11\x00\x0C\xC0\x00\x02\x05\x7F\x00\x00\x01\xD4\x31\x01\xBB"
              "GET / HTTP/1.1\r\n")),
       kind::proxied, 28, "192.0.2.5"},
      {"LOCAL: the balancer's own health check", v2(raw("\x20\x00\x00\x00")), kind::local, 16},
      {"LOCAL with addresses, which do not count",
       v2(raw("\x20\x11\x00\x0C\xCB\x00\x71\x07\x7F\x00\x00\x01\xD4\x31\x01\xBB")), kind::local, 28},
      {"PROXY of an unspecified family", v2(raw("\x21\x00\x00\x00")), kind::local, 16},
      {"UDP over IPv4", v2(raw("\x21\x12\x00\x0C\xCB\x00\x71\x07\x7F\x00\x00\x01\xD4\x31\x01\xBB")), kind::local, 28},
      {"a UNIX socket", v2(raw("\x21\x31\x00\xD8")) + std::string(216, '\0'), kind::local, 232},

      {"nothing yet", "", kind::needMore, 16},
      {"part of the signature", raw("\x0D\x0A\x0D\x0A\x00"), kind::needMore, 16},
      {"the fixed part only", v2(raw("\x21\x11\x00\x0C\xCB\x00")), kind::needMore, 28},

      {"a version 1 header (text)", "PROXY TCP4 203.0.113.7 127.0.0.1 54321 443\r\n", kind::malformed, 0},
      {"an HTTP request", "GET /health HTTP/1.1\r\nHost: relay\r\n\r\n", kind::malformed, 0},
      {"a TLS client hello", raw("\x16\x03\x01\x02\x00\x01\x00\x01\xFC\x03\x03"), kind::malformed, 0},
      {"a wrong last byte of the signature", raw("\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0B"), kind::malformed,
       0},
      {"version 1 in the binary form", v2(raw("\x11\x11\x00\x0C")), kind::malformed, 0},
      {"version 3", v2(raw("\x31\x11\x00\x0C")), kind::malformed, 0},
      {"an unknown command", v2(raw("\x22\x11\x00\x0C")), kind::malformed, 0},
      {"an unknown family", v2(raw("\x21\x41\x00\x0C")), kind::malformed, 0},
      {"an unknown transport", v2(raw("\x21\x13\x00\x0C")), kind::malformed, 0},
      {"an IP family with no transport", v2(raw("\x21\x10\x00\x0C")), kind::malformed, 0},
      {"IPv4 addresses one byte short", v2(raw("\x21\x11\x00\x0B")), kind::malformed, 0},
      {"IPv6 addresses in an IPv4 length", v2(raw("\x21\x21\x00\x0C")), kind::malformed, 0},
  };
  return cases;
}

// Every case is checked for all three results, so a wrong length or address fails even when the
// kind is right.
TEST(RelayProxyHeader, ReadsWhatABalancerSends) {
  for (const headerCase& c : headerCases()) {
    const relay::proxyHeader h = parse(c.bytes);
    EXPECT_EQ(h.k, c.k) << c.what;
    EXPECT_EQ(h.length, c.length) << c.what;
    EXPECT_EQ(h.source, c.source) << c.what;
  }
}

// Read a piece at a time, a whole header never looks malformed or finished
// before its last byte, and never asks for more than it has in all.
TEST(RelayProxyHeader, EveryPieceOfAHeaderAsksForMore) {
  // Each complete header is cut at every shorter prefix. Each prefix must ask for more than it
  // has, so reading makes progress, and no more than the whole header, so it never waits past the
  // header's end. For the 28-byte IPv4 header, 0 or 5 bytes ask for 16 and 18 bytes ask for 28.
  for (const headerCase& c : headerCases()) {
    // needMore and malformed cases have no complete header to cut, so they are skipped.
    if (c.k != kind::proxied && c.k != kind::local) continue;
    for (std::size_t cut = 0; cut < c.length; ++cut) {
      const relay::proxyHeader h = parse(c.bytes.substr(0, cut));
      ASSERT_EQ(h.k, kind::needMore) << c.what << ", " << cut << " bytes";
      EXPECT_GT(h.length, cut) << c.what;
      EXPECT_LE(h.length, c.length) << c.what;
    }
  }
}

}  // namespace
