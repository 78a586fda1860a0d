// Outgoing JSON messages are built as small maps from key to value and
// encoded by encodeJSON (json_codec.h); nothing else of the program sees the
// JSON library.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace host {

struct jvalue;
using jarray = std::vector<jvalue>;

// Keys are written in sorted order whatever the order here; a repeated key
// keeps its last value.
struct jobject {
  std::vector<std::pair<std::string, jvalue>> members;

  jobject() = default;
  jobject(std::initializer_list<std::pair<std::string, jvalue>> list);
};

struct jvalue {
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, jarray, jobject> v;

  jvalue() : v(nullptr) {}
  jvalue(std::nullptr_t) : v(nullptr) {}
  jvalue(bool b) : v(b) {}
  template <std::signed_integral I>
    requires(!std::same_as<I, bool>)
  jvalue(I i) : v(static_cast<std::int64_t>(i)) {}
  template <std::unsigned_integral I>
    requires(!std::same_as<I, bool>)
  jvalue(I i) : v(static_cast<std::uint64_t>(i)) {}
  jvalue(double d) : v(d) {}
  jvalue(const char* s) : v(std::string(s)) {}
  jvalue(std::string s) : v(std::move(s)) {}
  jvalue(std::string_view s) : v(std::string(s)) {}
  jvalue(jarray a) : v(std::move(a)) {}
  jvalue(jobject o) : v(std::move(o)) {}
};

inline jobject::jobject(std::initializer_list<std::pair<std::string, jvalue>> list) : members(list) {}

}  // namespace host
