// Decoding of incoming text messages into msg, straight from the JSON
// parser's events.
#include "proto/msg.h"

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace proto {
namespace {

using json = nlohmann::json;

// The JSON kind each field accepts; it decides which cast the handlers below apply to the field's
// storage.
enum class kind { text, boolean, int64, uint32, float64 };

struct field {
  const char* key;
  kind k;
  // Returns the address of this field's member in a given msg as void*; k says which type it
  // really has.
  void* (*at)(msg&);
};

// One instantiation per member pointer, so the table can hold plain function pointers to members
// of different types.
template <auto Member>
void* memberOf(msg& m) {
  return &(m.*Member);
}

// Keys are lower case so that findField's folded pass can match them; the declared size is the row
// count.
const std::array<field, 18> fields = {{
    {"type", kind::text, &memberOf<&msg::Type>},
    {"t", kind::text, &memberOf<&msg::T>},
    {"rid", kind::int64, &memberOf<&msg::Rid>},
    {"ip", kind::text, &memberOf<&msg::IP>},
    {"on", kind::boolean, &memberOf<&msg::On>},
    {"x", kind::float64, &memberOf<&msg::X>},
    {"y", kind::float64, &memberOf<&msg::Y>},
    {"b", kind::int64, &memberOf<&msg::B>},
    {"d", kind::int64, &memberOf<&msg::D>},
    {"k", kind::int64, &memberOf<&msg::K>},
    {"s", kind::text, &memberOf<&msg::S>},
    {"id", kind::uint32, &memberOf<&msg::ID>},
    {"name", kind::text, &memberOf<&msg::Name>},
    {"size", kind::int64, &memberOf<&msg::Size>},
    {"paste", kind::boolean, &memberOf<&msg::Paste>},
    {"i", kind::int64, &memberOf<&msg::I>},
    {"m", kind::text, &memberOf<&msg::M>},
    {"n", kind::int64, &memberOf<&msg::N>},
}};

// Lower-case form of a key for matching regardless of case; the Kelvin sign
// and the long s fold to k and s as in Unicode simple case folding.
std::string foldKey(const std::string& key) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    // The Kelvin sign U+212A is E2 84 AA in UTF-8; compare stops at the key's end, so a short tail
    // fails and takes the plain path.
    if (c == 0xE2 && key.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out += 'k';
      i += 2;
    } else if (c == 0xC5 && key.compare(i, 2, "\xC5\xBF") == 0) {
      out += 's';
      i += 1;
    } else {
      // Only ASCII A to Z are lowered; other bytes pass unchanged, so "ID" folds to "id".
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
    }
  }
  return out;
}

// Exact matching runs first, so "Type" or "TYPE" reach the Type field only through the folded
// pass.
const field* findField(const std::string& key) {
  for (const field& f : fields)
    if (key == f.key) return &f;
  std::string folded = foldKey(key);
  for (const field& f : fields)
    if (folded == f.key) return &f;
  return nullptr;
}

// Walks the parser's events; only the members of the top-level object count.
class msgReader final : public nlohmann::json_sax<json> {
 public:
  // out is filled in place as events arrive; bad records a rejection made by a handler.
  msg out;
  bool bad = false;

  bool null() override {
    // Null matches any field, an unknown key included, and writes nothing, so the field keeps its
    // earlier value.
    return scalar([](const field&, void*) { return true; });
  }
  bool boolean(bool v) override {
    return scalar([v](const field& f, void* p) {
      if (f.k != kind::boolean) return false;
      *static_cast<bool*>(p) = v;
      return true;
    });
  }
  bool number_integer(std::int64_t v) override {
    return scalar([v](const field& f, void* p) {
      switch (f.k) {
        case kind::int64: *static_cast<std::int64_t*>(p) = v; return true;
        case kind::uint32:
          // A negative number or one above 4294967295 rejects the whole message.
          if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return false;
          *static_cast<std::uint32_t*>(p) = static_cast<std::uint32_t>(v);
          return true;
        // An integer is accepted for x and y and converted to double.
        case kind::float64: *static_cast<double*>(p) = static_cast<double>(v); return true;
        default: return false;
      }
    });
  }
  bool number_unsigned(std::uint64_t v) override {
    return scalar([v](const field& f, void* p) {
      switch (f.k) {
        case kind::int64:
          // Integers without a minus sign arrive here; one above 9223372036854775807 rejects the
          // message.
          if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
          *static_cast<std::int64_t*>(p) = static_cast<std::int64_t>(v);
          return true;
        case kind::uint32:
          if (v > std::numeric_limits<std::uint32_t>::max()) return false;
          *static_cast<std::uint32_t*>(p) = static_cast<std::uint32_t>(v);
          return true;
        case kind::float64: *static_cast<double*>(p) = static_cast<double>(v); return true;
        default: return false;
      }
    });
  }
  bool number_float(double v, const std::string&) override {
    return scalar([v](const field& f, void* p) {
      // Any number written with a fraction or exponent arrives here, so 3.0 for "b" fails although
      // it is whole.
      if (f.k != kind::float64) return false;
      *static_cast<double*>(p) = v;
      return true;
    });
  }
  bool string(std::string& v) override {
    return scalar([&v](const field& f, void* p) {
      if (f.k != kind::text) return false;
      *static_cast<std::string*>(p) = std::move(v);
      return true;
    });
  }
  // A binary value fits no field.
  bool binary(binary_t&) override { return fail(); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    // A top-level array is not an object.
    if (depth_ == 0) return fail();
    return open();
  }
  bool end_array() override { return close(); }
  bool key(std::string& k) override {
    // Nested objects are entered only under unknown keys, because open rejects known ones, so
    // nested keys leaving current_ as it is does no harm.
    if (depth_ == 1) current_ = findField(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return fail(); }

 private:
  bool fail() {
    bad = true;
    return false;
  }
  template <class Assign>
  bool scalar(Assign assign) {
    // Depth 0 means the whole text is a bare value such as 5 or "x".
    if (depth_ == 0) return fail();  // the message is not an object
    // Values in nested containers or under unknown keys are skipped but still parsed, so the text
    // must stay valid JSON.
    if (depth_ > 1 || current_ == nullptr) return true;
    // Returning false stops the parse at once.
    if (!assign(*current_, current_->at(out))) return fail();
    return true;
  }
  bool open() {
    // An object or array is the wrong kind for every field.
    if (depth_ == 1 && current_ != nullptr) return fail();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  const field* current_ = nullptr;
};

}  // namespace

std::optional<msg> DecodeMsg(std::string_view text) {
  msgReader reader;
  bool ok = false;
  try {
    // sax_parse parses strictly by default, so trailing content after the object fails.
    ok = json::sax_parse(text, &reader);
  } catch (const std::exception&) {
    ok = false;
  }
  // A handler returning false also makes sax_parse return false; an empty text is a parse error,
  // and "{}" gives a default msg of kind unknown.
  if (!ok || reader.bad) return std::nullopt;
  return std::move(reader.out);
}

}  // namespace proto
