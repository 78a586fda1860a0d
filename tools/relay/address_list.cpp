/*
 * Parses a comma-separated list of addresses with optional prefix lengths into networks of raw
 * bytes, and tests an address against them bit by bit. IPv4-mapped IPv6 is unwrapped on both
 * sides, so a mapped address matches an IPv4 entry and the other way round.
 */
#include "relay/address_list.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <string>

namespace relay {
namespace {

namespace ip = boost::asio::ip;

struct parsedAddress {
  bool v4 = true;
  std::array<std::uint8_t, 16> bytes{};
};

std::optional<parsedAddress> readAddress(std::string_view text) {
  boost::system::error_code ec;
  ip::address address = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) address = ip::make_address_v4(ip::v4_mapped, address.to_v6());
  parsedAddress out;
  out.v4 = address.is_v4();
  if (out.v4) {
    const auto b = address.to_v4().to_bytes();
    std::copy(b.begin(), b.end(), out.bytes.begin());
  } else {
    out.bytes = address.to_v6().to_bytes();
  }
  return out;
}

// Whether the first `bits` bits of the two agree.
bool samePrefix(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b, unsigned bits) {
  // For 20 bits: whole is 2 and left is 4, so two bytes must be equal and the third is compared
  // under the mask 0xF0.
  const unsigned whole = bits / 8, left = bits % 8;
  if (!std::equal(a.begin(), a.begin() + whole, b.begin())) return false;
  if (left == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - left));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

std::optional<addressList> addressList::parse(std::string_view text) {
  addressList list;
  for (;;) {
    const std::size_t comma = text.find(',');
    std::string_view entry = text.substr(0, comma);
    const std::size_t slash = entry.find('/');
    // A colon and a dot before the slash mark a written mapped address, whose prefix still counts
    // the 96 mapping bits even though readAddress has turned it into IPv4.
    const bool mapped = entry.substr(0, slash).find('.') != std::string_view::npos &&
                        entry.substr(0, slash).find(':') != std::string_view::npos;
    const std::optional<parsedAddress> address = readAddress(entry.substr(0, slash));
    if (!address) return std::nullopt;
    // Without a slash the entry is one host: 32 or 128 bits.
    network n{address->v4, address->bytes, address->v4 ? 32u : 128u};
    if (slash != std::string_view::npos) {
      const std::string_view digits = entry.substr(slash + 1);
      unsigned bits = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
      if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
      // ::ffff:10.0.0.0/104 is 10.0.0.0/8
      if (mapped && address->v4) {
        if (bits < 96) return std::nullopt;
        // For example, /104 becomes /8. Below 96 the prefix would end inside the mapping bits,
        // which IPv4 cannot express.
        bits -= 96;
      }
      if (bits > n.bits) return std::nullopt;
      n.bits = bits;
    }
    list.networks_.push_back(n);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return list;
}

void addressList::add(const addressList& other) {
  // Duplicates are kept; contains answers the same with or without them.
  networks_.insert(networks_.end(), other.networks_.begin(), other.networks_.end());
}

bool addressList::contains(std::string_view address) const {
  // An empty list matches nothing, without parsing the address.
  if (networks_.empty()) return false;
  const std::optional<parsedAddress> a = readAddress(address);
  if (!a) return false;
  // The families must agree. A network of 0 bits matches every address of its family, since
  // nothing is compared.
  return std::any_of(networks_.begin(), networks_.end(),
                     [&](const network& n) { return n.v4 == a->v4 && samePrefix(n.bytes, a->bytes, n.bits); });
}

}  // namespace relay
