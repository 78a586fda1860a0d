// Pieces of URL parsing shared by the relay URL and the proxy settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// ASCII letters in lower case.
[[nodiscard]] std::string lowerASCII(std::string_view s);

// Splits "host:port" or "[v6]:port"; the port is empty when absent. False
// for a malformed authority or a port that is not up to five digits.
[[nodiscard]] bool splitHostPort(std::string_view authority, std::string& host, std::string& port);

// The value of a hexadecimal digit, or -1.
[[nodiscard]] int hexValue(char c);

// An IPv4 or IPv6 address as 16 bytes (IPv4 mapped into IPv6). Only the
// plain textual forms count: dotted decimal without leading zeros, and
// IPv6 groups (with "::" and a dotted tail) without brackets, port or scope.
[[nodiscard]] std::optional<std::array<std::uint8_t, 16>> parseIP(std::string_view s);

}  // namespace host
