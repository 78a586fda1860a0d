#include "base/utf16.h"

#include <algorithm>
#include <cstdint>

namespace host {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns the code point (U+FFFD for
// an invalid or truncated sequence) and advances i by the bytes consumed.
// An invalid byte is replaced on its own and decoding goes on after it.
char32_t decodeOne(std::string_view text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return 0xFFFD;
  }
  size_t k = i + 1;
  for (int n = 0; n < need; ++n, ++k) {
    uint8_t min = n == 0 ? lo : 0x80, max = n == 0 ? hi : 0xBF;
    if (k >= text.size() || byte(k) < min || byte(k) > max) {
      ++i;
      return 0xFFFD;
    }
    uint8_t b = byte(k);
    cp = (cp << 6) | (b & 0x3F);
  }
  i = k;
  return cp;
}

}  // namespace

std::u16string u16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    char32_t cp = decodeOne(text, i);
    if (cp == 0) continue;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

void copyU16(char16_t* field, std::size_t units, std::string_view text) {
  if (units == 0) return;
  std::u16string wide = u16(text);
  size_t n = std::min(units, wide.size() + 1);  // the NUL counts
  std::copy_n(wide.c_str(), n, field);
  if (n == units) field[units - 1] = u'\0';
}

}  // namespace host
