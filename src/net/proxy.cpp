#include "net/proxy.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "net/url_parts.h"

namespace host {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string base64(std::string_view in) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool isIPv4(const std::array<uint8_t, 16>& ip) {
  static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::equal(prefix, prefix + 12, ip.begin());
}

// The prefix length after the slash of a CIDR entry: decimal digits only,
// at most the address's bit count.
std::optional<int> prefixLength(std::string_view digits, int maxBits) {
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int bits = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  if (bits > maxBits) return std::nullopt;
  return bits;
}

bool noProxyMatches(std::string_view list, const wsURL& url) {
  std::string host = lowerASCII(url.host);
  auto hostIP = parseIP(host);
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string_view entry =
        trim(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    start = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    std::string e = lowerASCII(entry);
    // CIDR range
    if (size_t slash = e.find('/'); slash != std::string::npos) {
      auto net = parseIP(e.substr(0, slash));
      std::optional<int> prefix = prefixLength(std::string_view(e).substr(slash + 1), net && isIPv4(*net) ? 32 : 128);
      // A malformed entry is no range at all, never one that holds everything.
      if (!net || !prefix || !hostIP) continue;
      int bits = *prefix;
      if (isIPv4(*net)) {
        if (!isIPv4(*hostIP)) continue;
        bits += 96;
      }
      bool inside = true;
      for (int b = 0; b < bits && b < 128; ++b) {
        int mask = 0x80 >> (b % 8);
        if (((*net)[b / 8] & mask) != ((*hostIP)[b / 8] & mask)) inside = false;
      }
      if (inside) return true;
      continue;
    }
    std::string entryHost = e, entryPort;
    if (auto whole = parseIP(e); !whole) {
      std::string h, p;
      if (splitHostPort(e, h, p)) {
        entryHost = h;
        entryPort = p;
      }
    } else if (e.starts_with('[')) {
      entryHost = e.substr(1, e.size() - 2);
    }
    if (!entryPort.empty() && entryPort != url.port) continue;
    if (auto ip = parseIP(entryHost)) {
      if (hostIP && *ip == *hostIP) return true;
      continue;
    }
    if (entryHost.starts_with("*.")) entryHost.erase(0, 1);
    bool matchHost = !entryHost.starts_with('.');
    std::string suffix = matchHost ? "." + entryHost : entryHost;
    if (host.ends_with(suffix) || (matchHost && host == entryHost)) return true;
  }
  return false;
}

}  // namespace

proxyChoice proxyFor(const wsURL& url, const std::function<std::string(const char*)>& env) {
  std::string value = url.secure ? env("HTTPS_PROXY") : env("HTTP_PROXY");
  if (value.empty()) value = url.secure ? env("https_proxy") : env("http_proxy");
  if (value.empty()) return {};
  std::string noProxy = env("NO_PROXY");
  if (noProxy.empty()) noProxy = env("no_proxy");
  if (noProxyMatches(noProxy, url)) return {};

  std::string_view rest = value;
  if (size_t sep = rest.find("://"); sep != std::string_view::npos) {
    if (lowerASCII(rest.substr(0, sep)) != "http") return {std::nullopt, {"proxy: only http:// proxies are supported"}};
    rest = rest.substr(sep + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  proxyConfig proxy;
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    size_t colon = userinfo.find(':');
    auto user = percentDecode(userinfo.substr(0, colon));
    auto pass =
        colon == std::string_view::npos ? std::optional<std::string>("") : percentDecode(userinfo.substr(colon + 1));
    if (!user || !pass) return {std::nullopt, {"proxy: invalid credentials in the proxy address"}};
    proxy.authorization = "Basic " + base64(*user + ":" + *pass);
  }
  if (!splitHostPort(rest, proxy.host, proxy.port) || proxy.host.empty())
    return {std::nullopt, {"proxy: invalid proxy address"}};
  if (proxy.port.empty()) proxy.port = "80";
  return {proxy, {}};
}

std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace host
