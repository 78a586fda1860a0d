#include "net/url_parts.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <string>

namespace host {

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool splitHostPort(std::string_view authority, std::string& host, std::string& port) {
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (rest.empty()) {
      port.clear();
    } else if (rest.starts_with(':')) {
      port = rest.substr(1);
    } else {
      return false;
    }
  } else {
    size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos) {
      host = authority;
      port.clear();
    } else {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (host.find(':') != std::string::npos) return false;
    }
  }
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) && port.size() <= 5;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::array<uint8_t, 16>> parseIP(std::string_view s) {
  // Only the plain textual forms count: Windows' parser beneath Asio would
  // also take ports, scope ids and shorthand or octal IPv4 ("127.1",
  // "0x7f.0.0.1"), and a host name must never pass for an address.
  if (s.empty() || s.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return std::nullopt;
  boost::system::error_code ec;
  boost::asio::ip::address ip = boost::asio::ip::make_address(std::string(s), ec);
  if (ec) return std::nullopt;
  if (ip.is_v4()) {
    // An IPv4 address in its one dotted-decimal spelling, no leading zeros.
    if (ip.to_string() != s) return std::nullopt;
    return boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, ip.to_v4()).to_bytes();
  }
  return ip.to_v6().to_bytes();
}

}  // namespace host
