// IP networks named on the command line ("10.0.0.5,10.0.1.0/24,
// 2001:db8::/48"): the addresses the relay trusts with something, such as
// the balancers whose PROXY headers it believes, or those it shows its
// metrics to. An IPv4-mapped IPv6 address counts as the IPv4 address it
// carries, in the list as in what is looked up.
//
// Made while the options are read; looked up on the relay's network thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace relay {

class addressList {
 public:
  // The networks of a comma-separated list of addresses, each with an
  // optional prefix length (bits beyond it are ignored); nothing when an
  // entry is empty, not an IP address, or has a prefix longer than its
  // address.
  [[nodiscard]] static std::optional<addressList> parse(std::string_view text);

  // Adds the networks of another list (an option given twice).
  void add(const addressList& other);
  // Whether `address` (as the relay writes addresses) is in one of the
  // networks; false for what is not an IP address.
  [[nodiscard]] bool contains(std::string_view address) const;
  [[nodiscard]] bool empty() const { return networks_.empty(); }

 private:
  struct network {
    bool v4 = true;
    std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4
    unsigned bits = 0;
  };
  std::vector<network> networks_;
};

}  // namespace relay
