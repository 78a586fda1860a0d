#include "net/url_parts.h"

#include <algorithm>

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

}  // namespace host
