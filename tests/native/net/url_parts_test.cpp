#include "net/url_parts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

namespace {

using bytes = std::array<std::uint8_t, 16>;

constexpr bytes v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d};
}

TEST(ParseIP, Table) {
  constexpr bytes loopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  constexpr bytes doc6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
  struct row {
    const char* text;
    std::optional<bytes> want;
  };
  for (const row& r : {
           row{"10.0.0.5", v4(10, 0, 0, 5)}, row{"0.0.0.0", v4(0, 0, 0, 0)},
           row{"255.255.255.255", v4(255, 255, 255, 255)}, row{"::1", loopback6},
           row{"2001:DB8::1234", doc6},              // hex digits in either case
           row{"2001:db8:0:0:0:0:0:1234", doc6},     // all eight groups
           row{"::ffff:10.0.0.5", v4(10, 0, 0, 5)},  // IPv4 mapped, dotted
           row{"::ffff:a00:5", v4(10, 0, 0, 5)},     // the same in hex
           row{"::", bytes{}},
           // not addresses
           row{"", std::nullopt}, row{"256.0.0.1", std::nullopt}, row{"10.0.0", std::nullopt},
           row{"10.0.0.5.6", std::nullopt}, row{"127.1", std::nullopt},        // shorthand
           row{"010.0.0.1", std::nullopt},                                     // leading zero: octal to some parsers
           row{"0x7f.0.0.1", std::nullopt}, row{"10.0.0.5:80", std::nullopt},  // with a port
           row{" 10.0.0.5", std::nullopt}, row{"[::1]", std::nullopt},         // brackets belong to the URL
           row{"fe80::1%1", std::nullopt},                                     // scope id
           row{"1::2::3", std::nullopt},                                       // two gaps
           row{"1:2:3:4:5:6:7:8:9", std::nullopt}, row{"1:2:3:4::5:6:7:8", std::nullopt},  // a gap with eight groups
           row{"12345::", std::nullopt},                                                   // group of five digits
           row{"relay.example", std::nullopt}, row{"cafe", std::nullopt},  // hex digits only, still a name
       }) {
    EXPECT_EQ(host::parseIP(r.text), r.want) << '"' << r.text << '"';
  }
}

}  // namespace
