// The relay URL (command line or server.txt) and the proxy variables of the
// environment, given through a fake environment. A parsed URL must be safe
// to put into the request line and the Host header; a chosen proxy must have
// a host and a numeric port; NO_PROXY must behave as a set of exceptions:
// "*" and the URL's own host always mean a direct connection, letter case
// never matters, and a range whose prefix length is not a number within the
// address's size matches nothing.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "common/check.h"
#include "net/proxy.h"
#include "net/ws_url.h"

namespace {

using fuzzing::check;

bool hasAny(const std::string& s, const char* chars) { return s.find_first_of(chars) != std::string::npos; }
bool digits(const std::string& s) {
  return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

struct environment {
  std::map<std::string, std::string> values;
  std::string operator()(const char* name) const {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  }
};

host::proxyChoice choose(const host::wsURL& url, const environment& env) {
  return host::proxyFor(url, [&env](const char* name) { return env(name); });
}

bool direct(const host::proxyChoice& c) { return !c.proxy && !c.err; }

bool sameChoice(const host::proxyChoice& a, const host::proxyChoice& b) {
  if (a.err.message != b.err.message || a.proxy.has_value() != b.proxy.has_value()) return false;
  return !a.proxy || (a.proxy->host == b.proxy->host && a.proxy->port == b.proxy->port &&
                      a.proxy->authorization == b.proxy->authorization);
}

// A NO_PROXY entry "address/bits" whose bits are not a plain number that
// fits the address.
bool badRange(std::string entry) {
  entry.erase(0, entry.find_first_not_of(" \t"));
  entry.erase(entry.find_last_not_of(" \t") + 1);
  const std::size_t slash = entry.find('/');
  if (slash == std::string::npos || entry.find(',') != std::string::npos) return false;
  const std::string bits = entry.substr(slash + 1);
  const unsigned most = entry.find(':') != std::string::npos ? 128 : 32;
  if (bits.empty() || bits.size() > 3 ||
      !std::all_of(bits.begin(), bits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  return std::stoul(bits) > most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string text = in.ConsumeRandomLengthString(256);
  const std::string proxyValue = in.ConsumeRandomLengthString(128);
  const std::string noProxy = in.ConsumeRandomLengthString(128);
  const bool lowerCaseNames = in.ConsumeBool();

  const std::optional<host::wsURL> url = host::parseWsURL(text);
  if (!url) return 0;
  check(!url->host.empty(), "a host");
  check(!hasAny(url->host, " \t\r\n/\\"), "no separators in the host");
  check(digits(url->port), "a numeric port");
  check(!url->target.empty() && url->target.front() == '/', "the target is a path");
  check(!hasAny(url->target, " \r\n"), "the request line cannot be split");
  check(!hasAny(url->hostHeader, " \r\n"), "the Host header cannot be split");
  for (const std::string* part : {&url->host, &url->hostHeader, &url->target}) {
    check(std::none_of(part->begin(), part->end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
          "no control characters go on the wire or to the resolver");
  }

  environment env;
  const char* proxyName =
      url->secure ? (lowerCaseNames ? "https_proxy" : "HTTPS_PROXY") : (lowerCaseNames ? "http_proxy" : "HTTP_PROXY");
  env.values[proxyName] = proxyValue;
  env.values[url->secure ? "HTTP_PROXY" : "HTTPS_PROXY"] = "other-scheme:1";  // never the one for this URL
  env.values[lowerCaseNames ? "no_proxy" : "NO_PROXY"] = noProxy;
  const host::proxyChoice choice = choose(*url, env);
  if (choice.proxy) {
    check(!choice.err, "a proxy or an error, not both");
    check(!choice.proxy->host.empty() && digits(choice.proxy->port), "the proxy has a host and a port");
    check(!hasAny(choice.proxy->authorization, "\r\n"), "credentials stay on one header line");
  }
  if (proxyValue.empty()) check(direct(choice), "no proxy variable, no proxy");
  environment ownScheme = env;
  ownScheme.values.erase(url->secure ? "HTTP_PROXY" : "HTTPS_PROXY");
  check(sameChoice(choose(*url, ownScheme), choice), "only the variable for the URL's scheme counts");

  environment everything = env;
  everything.values[lowerCaseNames ? "no_proxy" : "NO_PROXY"] = noProxy + ",*";
  check(direct(choose(*url, everything)), "\"*\" exempts every host");

  if (url->host.find(',') == std::string::npos) {  // a list entry cannot hold a comma
    environment own = env;
    own.values[lowerCaseNames ? "no_proxy" : "NO_PROXY"] = url->host + "," + noProxy;
    check(direct(choose(*url, own)), "the URL's own host is exempt");
  }

  host::wsURL shouting = *url;
  shouting.host = upper(url->host);
  environment quiet = env;
  quiet.values[lowerCaseNames ? "no_proxy" : "NO_PROXY"] = upper(noProxy);
  check(sameChoice(choose(shouting, quiet), choice), "letter case does not matter");

  if (!proxyValue.empty() && badRange(noProxy)) {
    environment none = env;
    none.values.erase(lowerCaseNames ? "no_proxy" : "NO_PROXY");
    check(sameChoice(choose(*url, none), choice), "a malformed range matches nothing");
  }
  return 0;
}
