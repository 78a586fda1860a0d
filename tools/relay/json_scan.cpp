/*
 * Reads one JSON text as a stream of parse events, keeping only the string values of type, role,
 * id and secret, the integer value of rid, and whether a key reading as type appears, all directly
 * in the top-level object. Any callback returning false stops the parse, and scanJson then returns
 * an empty scan.
 */
#include "relay/json_scan.h"

#include <nlohmann/json.hpp>

namespace relay {
namespace {

using json = nlohmann::json;

class scanner final : public nlohmann::json_sax<json> {
 public:
  jsonScan out;
  bool topLevelSeen = false;

  bool null() override { return notAString(); }
  bool boolean(bool) override { return notAString(); }
  bool number_integer(std::int64_t v) override {
    if (atTop() && key_ == "rid") out.rid = v;
    return notAString();
  }
  bool number_unsigned(std::uint64_t v) override {
    // An unsigned rid above INT64_MAX is left unset rather than wrapped; a float rid never sets
    // it.
    if (atTop() && key_ == "rid" && v <= static_cast<std::uint64_t>(INT64_MAX)) out.rid = static_cast<std::int64_t>(v);
    return notAString();
  }
  bool number_float(double, const std::string&) override { return notAString(); }
  // A repeated member overwrites the one before it, so the last one wins.
  bool string(std::string& v) override {
    if (atTop()) {
      if (key_ == "type") out.type = v;
      else if (key_ == "role") out.role = v;
      else if (key_ == "id") out.id = v;
      else if (key_ == "secret") out.secret = v;
    }
    return value();
  }
  bool binary(binary_t&) override { return false; }
  // A secret whose value is an object counts as a non-string secret; a second object at depth zero
  // stops the parse.
  bool start_object(std::size_t) override {
    (void)notAString();
    if (depth_ == 0) {
      if (topLevelSeen) return false;
      topLevelSeen = true;
      out.object = true;
    }
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // the message is not an object
    (void)notAString();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(std::string& k) override {
    // Only keys of the top-level object change key_, so keys inside nested values never pass for
    // top-level ones.
    if (depth_ == 1) {
      key_ = k;
      if (isTypeKey(k)) out.typeKeyAnyCase = true;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool atTop() const { return depth_ == 1; }
  bool value() { return depth_ > 0; }  // a bare scalar is not an object
  // A secret that is not a string is no secret, not an absent one.
  bool notAString() {
    if (atTop() && key_ == "secret") out.secret = std::string();
    return value();
  }

  int depth_ = 0;
  std::string key_;
};

}  // namespace

jsonScan scanJson(std::string_view text) {
  scanner s;
  bool ok = json::sax_parse(text.begin(), text.end(), &s, nlohmann::detail::input_format_t::json, true);
  // On failure every partial finding is dropped: the default scan has object false and every
  // member empty.
  if (!ok || !s.out.object) return {};
  return s.out;
}

bool isTypeKey(std::string_view key) {
  constexpr std::string_view type = "type";
  if (key.size() != type.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    // Only ASCII letters are folded; any other byte must equal the letter of "type" as it is.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != type[i]) return false;
  }
  return true;
}

bool isHostId(std::string_view id) {
  if (id.size() != 9) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace relay
