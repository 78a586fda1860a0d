// Where Redis is, as an operator writes it. The messages never repeat the
// URL: it may hold a password, and they end up in the log.
#include <boost/asio/ip/address.hpp>

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "relay/redis_client.h"

namespace relay {
namespace {

constexpr std::string_view tcpScheme = "redis://";
constexpr std::string_view unixScheme = "unix://";

// -1 marks a character that is not a hex digit, upper or lower case.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded; nothing when one is malformed.
std::optional<std::string> decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' needs two characters after it: "%41" decodes to 'A' (4*16+1 = 65), while a trailing
    // "%4" gives nothing.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Parses a whole string of decimal digits within [least, most]. The first-character check turns
// away a sign or a space, and the end check turns away trailing text, so "6379x" fails; a value
// too large for `Number` makes `from_chars` fail.
template <class Number>
std::optional<Number> number(std::string_view digits, Number least, Number most) {
  Number value{};
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value < least || value > most) return std::nullopt;
  return value;
}

// Letters, digits, '-', '.' and '_': a host name, or an IPv4 address.
bool isHostName(std::string_view host) {
  // 253 characters is the longest host name allowed.
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    const bool fits =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!fits) return false;
  }
  return true;
}

std::variant<redisClient::options, std::string> unixUrl(std::string_view rest) {
  redisClient::options o;
  std::string_view query;
  if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  // The size check turns away "/" alone as well as a relative path.
  if (rest.size() < 2 || rest.front() != '/') return "a Redis socket's path must be absolute (unix:///PATH)";
  std::optional<std::string> path = decoded(rest);
  if (!path) return "a malformed %-escape in the Redis socket's path";
  o.unixPath = std::move(*path);
  // A later pair of the same name overwrites an earlier one ("db=1&db=2" gives 2); a trailing '&'
  // ends the loop, but an empty pair between two '&' has no '=' and is refused.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return "a Redis socket's parameter without a value (db=N, password=P, user=U)";
    const std::string_view name = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (name == "db") {
      const auto db = number<int>(value, 0, std::numeric_limits<int>::max());
      if (!db) return "the Redis database must be a number";
      o.database = *db;
    } else if (name == "password" || name == "user") {
      std::optional<std::string> text = decoded(value);
      if (!text) return "a malformed %-escape in the Redis " + std::string(name);
      if (text->empty()) return "an empty Redis " + std::string(name);
      (name == "user" ? o.user : o.password) = std::move(*text);
    } else {
      return "an unknown parameter of a Redis socket (db=N, password=P, user=U)";
    }
  }
  // A user is accepted only with a password.
  if (!o.user.empty() && o.password.empty()) return "a Redis user without a password";
  return o;
}

std::variant<redisClient::options, std::string> tcpUrl(std::string_view rest) {
  redisClient::options o;
  if (rest.find_first_of("?#") != std::string_view::npos)
    return "a redis:// URL takes no query: redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]";
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

  // The last '@' ends the user info, so the password may itself hold an '@'; within it the first
  // ':' separates user from password, so the user may be empty (":PASSWORD@") but the password may
  // not.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const std::size_t colon = info.find(':');
    if (colon == std::string_view::npos) return "expected [USER]:PASSWORD@ before the Redis host";
    std::optional<std::string> user = decoded(info.substr(0, colon)), password = decoded(info.substr(colon + 1));
    if (!user || !password) return "a malformed %-escape in the Redis user or password";
    if (password->empty()) return "an empty Redis password";
    o.user = std::move(*user);
    o.password = std::move(*password);
  }

  std::string_view host = authority, port;
  // A bracketed host must parse as an IPv6 address; "[]" gives an empty host, which fails that
  // parse.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return "an unclosed [ around the Redis host";
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return "unexpected text after the Redis host";
    // "[::1]:" is refused rather than taken as having no port.
    if (after == ":") return "an empty Redis port";
    if (!after.empty()) port = after.substr(1);
    boost::system::error_code ec;
    boost::asio::ip::make_address_v6(std::string(host), ec);
    if (ec) return "only an IPv6 address goes in brackets";
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      // A second ':' means an unbracketed IPv6 address, which cannot be told apart from a port.
      if (authority.find(':', colon + 1) != std::string_view::npos)
        return "an IPv6 address of Redis goes in brackets: redis://[ADDRESS]:PORT";
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return "an empty Redis port";
    }
    if (!isHostName(host)) return host.empty() ? "no Redis host" : "not a host name or address";
  }
  o.host = std::string(host);
  // Without a port, the options' default port stays.
  if (!port.empty()) {
    const auto p = number<std::uint16_t>(port, 1, 65535);
    if (!p) return "the Redis port must be a number from 1 to 65535";
    o.port = *p;
  }

  // `path` keeps its leading '/', so "/3" selects database 3, while "" or "/" alone keeps the
  // default.
  if (path.size() > 1) {
    const auto db = number<int>(path.substr(1), 0, std::numeric_limits<int>::max());
    if (!db) return "the Redis database must be a number: redis://HOST[:PORT]/DB";
    o.database = *db;
  }
  return o;
}

}  // namespace

std::variant<redisClient::options, std::string> redisClient::parseUrl(std::string_view url) {
  if (url.starts_with(unixScheme)) return unixUrl(url.substr(unixScheme.size()));
  if (url.starts_with(tcpScheme)) return tcpUrl(url.substr(tcpScheme.size()));
  if (url.starts_with("rediss://")) return "TLS to Redis is not supported: reach it over a private network or a socket";
  return "not a Redis URL: redis://[[USER]:PASSWORD@]HOST[:PORT][/DB] or unix:///PATH[?db=N]";
}

}  // namespace relay
