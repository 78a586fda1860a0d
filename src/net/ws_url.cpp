#include "net/ws_url.h"

#include <algorithm>

#include "net/url_parts.h"

namespace host {

std::optional<wsURL> parseWsURL(std::string_view url) {
  // A control character would end up raw in the request line, the Host
  // header or the name given to the resolver (which stops at a NUL).
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return std::nullopt;
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string scheme = lowerASCII(url.substr(0, sep));
  wsURL out;
  if (scheme == "ws") {
    out.secure = false;
  } else if (scheme == "wss") {
    out.secure = true;
  } else {
    return std::nullopt;
  }
  std::string_view rest = url.substr(sep + 3);
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  std::string_view target = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (!splitHostPort(authority, out.host, out.port) || out.host.empty()) return std::nullopt;
  // Brackets hold an IPv6 address and nothing else.
  if (authority.starts_with('[') && (out.host.find(':') == std::string::npos || !parseIP(out.host)))
    return std::nullopt;
  if (out.host.find_first_of(" \t\r\n/\\") != std::string::npos) return std::nullopt;
  out.hostHeader = authority;
  if (out.port.empty()) out.port = out.secure ? "443" : "80";
  out.target = target.empty() ? "/" : std::string(target);
  if (out.target.front() == '?') out.target = "/" + out.target;
  if (out.target.find_first_of(" \r\n") != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace host
