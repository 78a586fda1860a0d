/*
 * Decides whether a WebSocket request may go on: no Origin header passes, a configured list is
 * matched without regard to case, and otherwise the origin must be the relay's scheme followed by
 * the Host header.
 */
#include "relay/origin_check.h"

#include <algorithm>
#include <cctype>

namespace relay {
namespace {

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool originAllowed(bool present, std::string_view origin, std::string_view host, bool tls,
                   const std::vector<std::string>& allowed) {
  if (!present) return true;
  if (!allowed.empty())
    return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return sameText(a, origin); });
  if (host.empty()) return false;
  const std::string_view scheme = tls ? "https://" : "http://";
  return origin.size() == scheme.size() + host.size() && sameText(origin.substr(0, scheme.size()), scheme) &&
         sameText(origin.substr(scheme.size()), host);
}

}  // namespace relay
