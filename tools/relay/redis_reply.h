// What Redis answers, as the relay's code sees it: a reply of one of
// Redis's kinds, or the reason there is none. Plain values, copied out of
// the client library's buffers, so they may be kept and passed on freely.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace relay {

struct redisReply {
  enum class kind { nil, integer, text, array, status, error };
  kind type = kind::nil;
  long long integer = 0;
  std::string text;  // a bulk string's bytes, a status or an error's message
  std::vector<redisReply> items;

  bool operator==(const redisReply&) const = default;
};

// The reply, or why there is none: one of the texts below.
using redisResult = std::variant<redisReply, std::string>;

// Why a command got no reply.
inline constexpr std::string_view redisNotConnected = "not connected";
inline constexpr std::string_view redisTimedOut = "timed out";
inline constexpr std::string_view redisConnectionLost = "connection lost";
inline constexpr std::string_view redisStopped = "stopped";
inline constexpr std::string_view redisNoCommand = "no command";

// A short, printable account of a reply for a log line: its kind and, for
// texts, the first bytes with anything unprintable escaped.
[[nodiscard]] std::string describe(const redisReply& reply);

// Checks that a result is a reply of the expected kind. A value in a form
// the relay did not write (another kind, an error, no reply at all) is
// something to log rather than to act on; these say what was wrong.
// Empty when the result is of that kind.
[[nodiscard]] std::string mismatch(const redisResult& result, redisReply::kind expected);

// The reply when it is of the expected kind, else null.
[[nodiscard]] const redisReply* replyOf(const redisResult& result, redisReply::kind expected);

}  // namespace relay
