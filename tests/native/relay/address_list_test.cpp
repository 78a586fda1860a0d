// The addresses of --proxy-from and --metrics-from: single addresses and
// networks of either family, and what is no such list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/address_list.h"

namespace {

TEST(RelayAddressList, NetworksContainTheirAddresses) {
  struct row {
    std::string list, address;
    bool contained;
  };
  const std::vector<row> rows = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.128/25", "192.168.1.200", true},
      {"192.168.1.128/25", "192.168.1.127", false},
      {"10.1.2.3/8", "10.9.9.9", true},  // bits past the prefix do not count
      {"0.0.0.0/0", "203.0.113.7", true},
      {"0.0.0.0/0", "2001:db8::1", false},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::1", false},
      {"2001:db8::1", "2001:db8::1", true},
      {"2001:db8::/63", "2001:db8:0:1::5", true},
      {"2001:db8::/64", "2001:db8:0:1::5", false},
      {"127.0.0.1", "::ffff:127.0.0.1", true},
      {"::ffff:10.0.0.0/104", "10.1.1.1", true},
      {"::ffff:10.0.0.0/104", "11.1.1.1", false},
      {"10.0.0.5,10.0.1.0/24,2001:db8::/48", "10.0.1.77", true},
      {"10.0.0.5,10.0.1.0/24,2001:db8::/48", "2001:db8:0:5::1", true},
      {"10.0.0.5,10.0.1.0/24,2001:db8::/48", "10.0.0.6", false},
      {"127.0.0.1", "not an address", false},
  };
  // Each list must parse; ASSERT_TRUE ends the test at the first that does not, since `list->`
  // would otherwise reach into an empty result.
  for (const row& r : rows) {
    const auto list = relay::addressList::parse(r.list);
    ASSERT_TRUE(list) << r.list;
    EXPECT_EQ(list->contains(r.address), r.contained) << r.list << " ? " << r.address;
  }
  // A default-built list has no entries, so it contains no address at all.
  EXPECT_FALSE(relay::addressList().contains("127.0.0.1")) << "an empty list holds nothing";
}

TEST(RelayAddressList, WhatIsNoListOfAddresses) {
  // Each text must fail to parse: empty entries from stray commas, host names, prefix lengths past
  // the family's width, a /95 on an IPv4-mapped address, a sign or trailing text after the slash,
  // a second slash, and spaces around the address.
  for (const char* text : {"", ",", "127.0.0.1,", ",127.0.0.1", "127.0.0.1,,10.0.0.1", "localhost", "10.0.0.0/33",
                           "10.0.0.0/", "10.0.0.0/8x", "10.0.0.0/-1", "10.0.0.0/+8", "2001:db8::/129",
                           "::ffff:10.0.0.0/95", "10.0.0.0/8/8", " 10.0.0.1", "10.0.0.1 "})
    EXPECT_FALSE(relay::addressList::parse(text)) << '"' << text << '"';
}

}  // namespace
