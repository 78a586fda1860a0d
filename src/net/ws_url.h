// The parts of a ws:// or wss:// URL that dialling needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

struct wsURL {
  bool secure = false;     // wss
  std::string host;        // without the brackets of an IPv6 literal
  std::string port;        // 80 or 443 when the URL has none
  std::string hostHeader;  // host and port as written in the URL
  std::string target;      // path and query; "/" when empty
};

[[nodiscard]] std::optional<wsURL> parseWsURL(std::string_view url);

}  // namespace host
