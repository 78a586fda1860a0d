// The keys a source address is counted and bound under.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/address_key.h"

namespace {

using relay::addressScope;

TEST(RelayAddressKey, AnAddressCountsUnderItsOwnNetworks) {
  struct row {
    std::string address;
    std::vector<addressScope> scopes;
  };
  const std::vector<row> rows = {
      {"198.51.100.7", {{"198.51.100.7", 1}}},
      {"127.0.0.2", {{"127.0.0.2", 1}}},
      {"::ffff:198.51.100.7", {{"198.51.100.7", 1}}},  // IPv4 mapped into IPv6 is that IPv4 address
      {"2001:db8:1:2:3:4:5:6", {{"2001:db8:1:2::/64", 1}, {"2001:db8:1::/56", 4}, {"2001:db8:1::/48", 16}}},
      // another /64 of the same /56: only the /64 differs
      {"2001:db8:1:ff::1", {{"2001:db8:1:ff::/64", 1}, {"2001:db8:1::/56", 4}, {"2001:db8:1::/48", 16}}},
      // another /56 of the same /48
      {"2001:db8:1:1200::1", {{"2001:db8:1:1200::/64", 1}, {"2001:db8:1:1200::/56", 4}, {"2001:db8:1::/48", 16}}},
      {"2001:db8:2::1", {{"2001:db8:2::/64", 1}, {"2001:db8:2::/56", 4}, {"2001:db8:2::/48", 16}}},
      {"::1", {{"::/64", 1}, {"::/56", 4}, {"::/48", 16}}},
      {"not an address", {{"not an address", 1}}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(relay::addressScopes(r.address), r.scopes) << r.address;
    EXPECT_EQ(relay::addressKey(r.address), r.scopes.front().key) << r.address;
  }
}

}  // namespace
