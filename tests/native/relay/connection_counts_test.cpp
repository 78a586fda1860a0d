// How many connections the relay lets in, per source and in all, by what
// they are: on their way in, or registered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "relay/connection_counts.h"

namespace {

using relay::connectionCounts;
using place = std::shared_ptr<connectionCounts::place>;

std::shared_ptr<connectionCounts> countsOf(unsigned unregistered, unsigned registered, unsigned inAll) {
  return std::make_shared<connectionCounts>(relay::connectionLimits{unregistered, registered, inAll});
}

// Enters connections from `address` until one is refused; those let in.
std::vector<place> fill(connectionCounts& counts, const std::string& address) {
  std::vector<place> in;
  while (place p = counts.enter(relay::addressScopes(address))) in.push_back(std::move(p));
  return in;
}

// Registers hosts from `address` until one is refused; those registered.
std::vector<place> registerAll(connectionCounts& counts, const std::string& address) {
  std::vector<place> hosts;
  for (;;) {
    place p = counts.enter(relay::addressScopes(address));
    if (!p || !p->registerHost()) return hosts;
    hosts.push_back(std::move(p));
  }
}

TEST(RelayConnectionCounts, ConnectionsOnTheirWayInAndRegisteredOnesHaveLimitsOfTheirOwn) {
  auto counts = countsOf(2, 3, 100);
  std::vector<place> waiting = fill(*counts, "198.51.100.7");
  EXPECT_EQ(waiting.size(), 2u) << "on their way in, per address";
  EXPECT_TRUE(counts->enter(relay::addressScopes("198.51.100.8"))) << "another address has its own";

  // Registering frees the place on the way in.
  ASSERT_TRUE(waiting[0]->registerHost());
  std::vector<place> hosts = registerAll(*counts, "198.51.100.7");
  EXPECT_EQ(hosts.size(), 2u) << "three registered per address, one of them already";
  EXPECT_EQ(fill(*counts, "198.51.100.7").size(), 1u) << "one place on the way in is still held by the other";
  EXPECT_FALSE(waiting[1]->registerHost()) << "no fourth host";
  waiting[1]->attachViewer();  // a viewer its host's user allowed goes past the limit
  EXPECT_EQ(counts->registered(), 4u);

  // Places come free as connections end, and their keys go with the last.
  hosts.clear();
  waiting.clear();
  EXPECT_EQ(counts->registered(), 0u);
  EXPECT_EQ(counts->open(), 0u);
  EXPECT_EQ(registerAll(*counts, "198.51.100.7").size(), 3u);
}

// In all, registered connections take at most nine tenths of the relay:
// whoever holds every place a registration may take still leaves the page,
// viewers and hosts saying hello a way in.
TEST(RelayConnectionCounts, RegisteredOnesLeaveATenthToThoseOnTheirWayIn) {
  auto counts = countsOf(5, 5, 20);
  std::vector<place> hosts;
  for (int a = 1; a <= 10; ++a)
    for (place& p : registerAll(*counts, "198.51.100." + std::to_string(a))) hosts.push_back(std::move(p));
  EXPECT_EQ(hosts.size(), 18u);
  EXPECT_EQ(fill(*counts, "203.0.113.1").size(), 2u);
}

// A host returning to the ID bound to its secret may take the last tenth:
// strangers holding every place a registration may take do not keep the
// relay's own hosts out. Its address's limit still holds.
TEST(RelayConnectionCounts, AHostReturningToItsBoundIdHasRoomKeptForIt) {
  auto counts = countsOf(5, 5, 20);
  std::vector<place> hosts;
  for (int a = 1; a <= 10; ++a)
    for (place& p : registerAll(*counts, "198.51.100." + std::to_string(a))) hosts.push_back(std::move(p));
  ASSERT_EQ(counts->registered(), 18u);
  place stranger = counts->enter(relay::addressScopes("203.0.113.1"));
  ASSERT_TRUE(stranger);
  EXPECT_FALSE(stranger->registerHost()) << "a new ID: no room";
  EXPECT_TRUE(stranger->registerHost(true)) << "its own bound ID";
  place second = counts->enter(relay::addressScopes("203.0.113.2"));
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->registerHost(true));
  EXPECT_FALSE(counts->enter(relay::addressScopes("203.0.113.3"))) << "the hard limit";
  hosts.pop_back();  // one place comes free
  place again = counts->enter(relay::addressScopes("198.51.100.1"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->registerHost(true)) << "its address holds as many as it may";
}

// A source with an IPv6 /48 has 65,536 /64s: its wider networks have a
// multiple of the limits, not none.
TEST(RelayConnectionCounts, WiderIPv6NetworksHaveAMultipleOfTheLimits) {
  struct row {
    std::string name;
    std::vector<std::string> addresses;  // taken in turn
    std::size_t waiting, registered;     // let in before the first refusal
  };
  std::vector<std::string> oneEach56;  // 40 /56s of one /48
  for (int n = 0; n < 40; ++n) oneEach56.push_back("2001:db8:1:" + std::to_string(n + 10) + "00::1");
  const std::vector<row> rows = {
      {"one /64", {"2001:db8:1:1::1", "2001:db8:1:1::2"}, 2, 3},
      {"five /64s of one /56",
       {"2001:db8:1:1::1", "2001:db8:1:2::1", "2001:db8:1:3::1", "2001:db8:1:4::1", "2001:db8:1:5::1"},
       4 * 2,
       4 * 3},
      {"forty /56s of one /48", oneEach56, 16 * 2, 16 * 3},
  };
  for (const row& r : rows) {
    for (bool registering : {false, true}) {
      auto counts = countsOf(2, 3, 1000);
      std::vector<place> held;
      for (std::size_t i = 0;; ++i) {
        place p = counts->enter(relay::addressScopes(r.addresses[i % r.addresses.size()]));
        if (!p || (registering && !p->registerHost())) break;
        held.push_back(std::move(p));
      }
      EXPECT_EQ(held.size(), registering ? r.registered : r.waiting) << r.name << (registering ? ", registered" : "");
    }
  }
}

}  // namespace
