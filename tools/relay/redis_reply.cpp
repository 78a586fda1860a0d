/*
 * Turns what Redis answers into short text for the log and checks a result's kind before the relay
 * acts on it. `describe` names a reply's kind and, for a bulk string, status or error, shows its
 * first bytes through `printable`; `mismatch` builds on `describe` to say why a result is not the
 * expected kind, and `replyOf` gives the reply itself only when the kind matches.
 */
#include "relay/redis_reply.h"

#include <cstdio>

namespace relay {
namespace {

// At most this many bytes of a text are shown; a longer one is cut and ends in "...".
constexpr std::size_t shownBytes = 40;

std::string_view kindName(redisReply::kind k) {
  switch (k) {
    case redisReply::kind::nil: return "nil";
    case redisReply::kind::integer: return "an integer";
    case redisReply::kind::text: return "a text";
    case redisReply::kind::array: return "an array";
    case redisReply::kind::status: return "a status";
    case redisReply::kind::error: return "an error";
  }
  return "a reply of no known kind";
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < shownBytes; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // A backslash and a double quote are escaped too, so the shown text cannot be mistaken for the
    // quotes `describe` puts around it: a newline byte comes out as \x0a.
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      // "\x" plus two hex digits plus the terminating NUL is 5 bytes, which fits in 8.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  if (bytes.size() > shownBytes) out += "...";
  return out;
}

}  // namespace

std::string describe(const redisReply& reply) {
  switch (reply.type) {
    case redisReply::kind::nil: return "nil";
    case redisReply::kind::integer: return "integer " + std::to_string(reply.integer);
    case redisReply::kind::text:
      // The count is the text's full size, even when only its first 40 bytes are shown.
      return "text \"" + printable(reply.text) + "\" (" + std::to_string(reply.text.size()) + " bytes)";
    case redisReply::kind::array: return "array of " + std::to_string(reply.items.size());
    case redisReply::kind::status: return "status \"" + printable(reply.text) + "\"";
    case redisReply::kind::error: return "error \"" + printable(reply.text) + "\"";
  }
  // Reached only for a value outside the enum's listed kinds.
  return std::string(kindName(reply.type));
}

std::string mismatch(const redisResult& result, redisReply::kind expected) {
  if (const std::string* why = std::get_if<std::string>(&result)) return "no reply: " + *why;
  const redisReply& reply = std::get<redisReply>(result);
  if (reply.type == expected) return {};
  // An error reply is reported as Redis's own answer rather than as a wrong kind.
  if (reply.type == redisReply::kind::error) return "Redis answered " + describe(reply);
  return "expected " + std::string(kindName(expected)) + ", got " + describe(reply);
}

const redisReply* replyOf(const redisResult& result, redisReply::kind expected) {
  const redisReply* reply = std::get_if<redisReply>(&result);
  return reply && reply->type == expected ? reply : nullptr;
}

}  // namespace relay
