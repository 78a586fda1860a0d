// The HTTP proxy for dialling a relay URL, chosen from the environment:
// the proxy variable and the NO_PROXY exceptions.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "net/ws_url.h"

namespace host {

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
