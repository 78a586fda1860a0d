// Encoding of outgoing messages; see json_encode.h for the form.
#include "proto/json_encode.h"

#include <nlohmann/json.hpp>
#include <type_traits>

namespace proto {
namespace {

using json = nlohmann::json;

// Declared ahead because the object and value overloads call each other for nested content.
json toJSON(const JsonValue& value);

json toJSON(const JsonObject& object) {
  json out = json::object();
  // Assigning by key keeps the last of repeated keys, and nlohmann's default object map orders
  // keys, which gives the sorted output.
  for (const auto& [key, value] : object.members) out[key] = toJSON(value);
  return out;
}

json toJSON(const JsonValue& value) {
  return std::visit(
      [](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, JsonArray>) {
          json out = json::array();
          for (const JsonValue& item : v) out.push_back(toJSON(item));
          return out;
        } else if constexpr (std::is_same_v<T, JsonObject>) {
          return toJSON(v);
        } else {
          // Null, bool, both integer types, double and std::string convert directly to the
          // matching JSON scalar.
          return json(v);
        }
      },
      value.v);
}

}  // namespace

std::string EncodeJSON(const JsonObject& value) {
  std::string raw;
  try {
    // Indent -1 gives compact text; the replace handler writes U+FFFD for invalid UTF-8 instead of
    // throwing, and ensure_ascii false keeps other non-ASCII as raw UTF-8 bytes, which is why the
    // separators are matched as bytes below.
    raw = toJSON(value).dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception&) {
    // An exception from building or dumping yields an empty object rather than escaping.
    return "{}";
  }
  // These characters occur only inside strings here, so escaping them in
  // the finished text is safe.
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9; i then skips the two continuation
      // bytes.
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace proto
