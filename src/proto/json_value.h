// Outgoing JSON messages are built as small maps from key to value and
// encoded by EncodeJSON (json_encode.h); only this package sees the JSON
// library.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace proto {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;

// Keys are written in sorted order whatever the order here; a repeated key
// keeps its last value.
struct JsonObject {
  std::vector<std::pair<std::string, JsonValue>> members;

  JsonObject() = default;
  JsonObject(std::initializer_list<std::pair<std::string, JsonValue>> list);
};

struct JsonValue {
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, JsonArray, JsonObject> v;

  JsonValue() : v(nullptr) {}
  JsonValue(std::nullptr_t) : v(nullptr) {}
  JsonValue(bool b) : v(b) {}
  template <std::signed_integral I>
  requires(!std::same_as<I, bool>) JsonValue(I i) : v(static_cast<std::int64_t>(i)) {}
  template <std::unsigned_integral I>
  requires(!std::same_as<I, bool>) JsonValue(I i) : v(static_cast<std::uint64_t>(i)) {}
  JsonValue(double d) : v(d) {}
  JsonValue(const char* s) : v(std::string(s)) {}
  JsonValue(std::string s) : v(std::move(s)) {}
  JsonValue(std::string_view s) : v(std::string(s)) {}
  JsonValue(JsonArray a) : v(std::move(a)) {}
  JsonValue(JsonObject o) : v(std::move(o)) {}
};

inline JsonObject::JsonObject(std::initializer_list<std::pair<std::string, JsonValue>> list) : members(list) {}

}  // namespace proto
