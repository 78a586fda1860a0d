// Pieces of URL parsing shared by the relay URL and the proxy settings.
#pragma once

#include <string>
#include <string_view>

namespace host {

// ASCII letters in lower case.
[[nodiscard]] std::string lowerASCII(std::string_view s);

// Splits "host:port" or "[v6]:port"; the port is empty when absent. False
// for a malformed authority or a port that is not up to five digits.
[[nodiscard]] bool splitHostPort(std::string_view authority, std::string& host, std::string& port);

}  // namespace host
