// The parts of a ws:// or wss:// URL that dialling needs, and the HTTP
// proxy chosen for it from the environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace host {

struct wsURL {
  bool secure = false;     // wss
  std::string host;        // without the brackets of an IPv6 literal
  std::string port;        // 80 or 443 when the URL has none
  std::string hostHeader;  // host and port as written in the URL
  std::string target;      // path and query; "/" when empty
};

[[nodiscard]] std::optional<wsURL> parseWsURL(std::string_view url);

struct proxyConfig {
  std::string host;
  std::string port;
  std::string authorization;  // "Basic ..." from the proxy URL's credentials, or empty
};

struct proxyChoice {
  std::optional<proxyConfig> proxy;  // none: connect directly
  error err;                         // the proxy variable cannot be used
};

// HTTPS_PROXY (wss) or HTTP_PROXY (ws), upper case before lower case, unless
// NO_PROXY (or no_proxy) names the host: "*", a host name that also covers
// its subdomains, a ".domain" for subdomains only, an IP address or a CIDR
// range, each optionally with ":port". env returns a variable's value or "".
[[nodiscard]] proxyChoice proxyFor(const wsURL& url, const std::function<std::string(const char*)>& env);

// The process environment.
[[nodiscard]] std::string getEnv(const char* name);

}  // namespace host
