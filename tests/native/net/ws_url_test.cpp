#include "net/proxy.h"
#include "net/ws_url.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(ParseWsURL, Table) {
  struct row {
    const char* url;
    bool ok;
    bool secure;
    const char* host;
    const char* port;
    const char* hostHeader;
    const char* target;
  };
  for (row r : {
           row{"ws://10.0.0.5:9000/ws", true, false, "10.0.0.5", "9000", "10.0.0.5:9000", "/ws"},
           row{"wss://relay.example/ws?a=b#frag", true, true, "relay.example", "443", "relay.example", "/ws?a=b"},
           row{"ws://[::1]:8080/ws", true, false, "::1", "8080", "[::1]:8080", "/ws"},
           row{"ws://host", true, false, "host", "80", "host", "/"},
           row{"ws://host?x", true, false, "host", "80", "host", "/?x"},
           row{"WS://host/ws", true, false, "host", "80", "host", "/ws"},
           row{"http://host/ws", false, false, "", "", "", ""},
           row{"ws://:80/ws", false, false, "", "", "", ""},
           row{"ws:// 10.0.0.5 /ws", false, false, "", "", "", ""},
           row{"ws://host:port/ws", false, false, "", "", "", ""},
           row{"ws://ho\x01st/ws", false, false, "", "", "", ""},  // control characters
           row{"ws://host/w\ts", false, false, "", "", "", ""},
           row{"ws://[relay.example]/ws", false, false, "", "", "", ""},  // brackets hold IPv6 only
           row{"ws://[10.0.0.1]/ws", false, false, "", "", "", ""},
       }) {
    auto u = host::parseWsURL(r.url);
    ASSERT_EQ(u.has_value(), r.ok) << r.url;
    if (!u) continue;
    EXPECT_EQ(u->secure, r.secure) << r.url;
    EXPECT_EQ(u->host, r.host) << r.url;
    EXPECT_EQ(u->port, r.port) << r.url;
    EXPECT_EQ(u->hostHeader, r.hostHeader) << r.url;
    EXPECT_EQ(u->target, r.target) << r.url;
  }
}

TEST(ProxyFor, ChoosesByVariablesAndExceptions) {
  struct row {
    const char* url;
    std::map<std::string, std::string> env;
    const char* proxy;  // "host:port", or null for a direct connection
    const char* auth;
  };
  for (const row& r : {
           row{"ws://relay:80/ws", {}, nullptr, ""},
           row{"ws://relay:80/ws", {{"HTTP_PROXY", "http://proxy:3128"}}, "proxy:3128", ""},
           row{"ws://relay:80/ws", {{"http_proxy", "proxy"}}, "proxy:80", ""},
           row{"ws://relay:80/ws", {{"HTTP_PROXY", "p1:1"}, {"http_proxy", "p2:2"}}, "p1:1", ""},
           row{"wss://relay/ws", {{"HTTP_PROXY", "p1:1"}}, nullptr, ""},
           row{"wss://relay/ws", {{"HTTPS_PROXY", "http://u:p%40ss@p:8080/"}}, "p:8080", "Basic dTpwQHNz"},
           row{"ws://relay/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "*"}}, nullptr, ""},
           row{"ws://relay.corp.example/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "corp.example"}}, nullptr, ""},
           row{"ws://corp.example/ws", {{"HTTP_PROXY", "p:1"}, {"no_proxy", "corp.example"}}, nullptr, ""},
           row{"ws://corp.example/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", ".corp.example"}}, "p:1", ""},
           row{"ws://a.corp.example/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "*.corp.example"}}, nullptr, ""},
           row{"ws://xcorp.example/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "corp.example"}}, "p:1", ""},
           row{"ws://10.1.2.3/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "a, 10.0.0.0/8"}}, nullptr, ""},
           row{"ws://11.1.2.3/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "p:1", ""},
           // a malformed prefix length makes no range, least of all one holding every address
           row{"ws://11.1.2.3/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/x"}}, "p:1", ""},
           row{"ws://11.1.2.3/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/"}}, "p:1", ""},
           row{"ws://11.1.2.3/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/-1"}}, "p:1", ""},
           row{"ws://10.1.2.3/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8x"}}, "p:1", ""},
           row{"ws://10.1.2.3/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/33"}}, "p:1", ""},
           row{"ws://[::1]:80/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "::/x"}}, "p:1", ""},
           row{"ws://11.1.2.3/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/x, 11.0.0.0/8"}}, nullptr, ""},
           row{"ws://[fe80::1]/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", " fe80::/10 "}}, nullptr, ""},
           row{"ws://10.1.2.3:81/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.1.2.3:80"}}, "p:1", ""},
           row{"ws://10.1.2.3:80/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.1.2.3:80"}}, nullptr, ""},
           row{"ws://[::1]:80/ws", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "::1"}}, nullptr, ""},
       }) {
    auto u = host::parseWsURL(r.url);
    ASSERT_TRUE(u);
    auto env = [&](const char* name) {
      auto it = r.env.find(name);
      return it == r.env.end() ? std::string() : it->second;
    };
    auto choice = host::proxyFor(*u, env);
    ASSERT_FALSE(choice.err) << choice.err.message;
    ASSERT_EQ(choice.proxy.has_value(), r.proxy != nullptr)
        << r.url << " " << (r.env.count("NO_PROXY") ? r.env.at("NO_PROXY") : "");
    if (!choice.proxy) continue;
    EXPECT_EQ(choice.proxy->host + ":" + choice.proxy->port, r.proxy);
    EXPECT_EQ(choice.proxy->authorization, r.auth);
  }
  auto u = host::parseWsURL("ws://relay/ws");
  auto socks = host::proxyFor(*u, [](const char* n) { return std::string(n) == "HTTP_PROXY" ? "socks5://p:1" : ""; });
  EXPECT_TRUE(socks.err);
}

}  // namespace
