// Every incoming text message goes through decodeMsg: any bytes at all,
// with duplicate and case-folded keys, huge numbers, deep nesting and
// invalid UTF-8. A message that decodes must come back the same after a
// trip through the encoder. The same bytes as a string value must encode
// to JSON that decodes to them (or to their repaired form) and that holds
// no raw <, > or &.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/check.h"
#include "proto/json_encode.h"
#include "proto/msg.h"
#include "utf16/reference.h"

namespace {

using fuzzing::check;

proto::JsonObject allFields(const proto::msg& m) {
  return {{"type", m.Type}, {"t", m.T},       {"rid", m.Rid},     {"ip", m.IP}, {"on", m.On}, {"x", m.X},
          {"y", m.Y},       {"b", m.B},       {"d", m.D},         {"k", m.K},   {"s", m.S},   {"id", m.ID},
          {"name", m.Name}, {"size", m.Size}, {"paste", m.Paste}, {"i", m.I},   {"m", m.M},   {"n", m.N}};
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same(const proto::msg& a, const proto::msg& b) {
  return a.Type == b.Type && a.T == b.T && a.Rid == b.Rid && a.IP == b.IP && a.On == b.On && sameDouble(a.X, b.X) &&
         sameDouble(a.Y, b.Y) && a.B == b.B && a.D == b.D && a.K == b.K && a.S == b.S && a.ID == b.ID &&
         a.Name == b.Name && a.Size == b.Size && a.Paste == b.Paste && a.I == b.I && a.M == b.M && a.N == b.N;
}

void decodeAndEncodeBack(std::string_view text) {
  const std::optional<proto::msg> m = proto::DecodeMsg(text);
  if (!m) return;
  check(std::isfinite(m->X) && std::isfinite(m->Y), "coordinates are finite numbers");
  for (const std::string* s : {&m->Type, &m->T, &m->IP, &m->S, &m->Name, &m->M}) {
    check(reference::isValid(*s), "decoded text is valid UTF-8");
  }
  const std::string again = proto::EncodeJSON(allFields(*m));
  const std::optional<proto::msg> back = proto::DecodeMsg(again);
  check(back.has_value(), "the encoder's output decodes");
  check(same(*m, *back), "decode, encode, decode keeps every field");
}

void encodeAsText(std::string_view bytes) {
  const std::string json = proto::EncodeJSON({{"s", std::string(bytes)}, {"type", "x"}});
  check(json.find_first_of("<>&") == std::string::npos, "<, > and & are escaped");
  check(json.find("\xE2\x80\xA8") == std::string::npos && json.find("\xE2\x80\xA9") == std::string::npos,
        "line and paragraph separators are escaped");
  const std::optional<proto::msg> back = proto::DecodeMsg(json);
  check(back.has_value() && back->Type == "x", "an encoded string decodes");
  if (reference::isValid(bytes)) {
    check(back->S == bytes, "valid text comes back unchanged");
  } else {
    check(reference::isValid(back->S), "invalid text comes back repaired");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  decodeAndEncodeBack(text);
  encodeAsText(text);
  return 0;
}
