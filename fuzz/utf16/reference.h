#pragma once
// A reference UTF-8 decoder written from the definition rather than from
// byte-range tables: a sequence is well formed when its bits decode to a
// scalar value that needs exactly that many bytes. A prefix can still be
// completed when some scalar value of that length lies between the prefix
// padded with the smallest and with the largest continuation bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reference {

enum class replacement {
  eachByte,        // an ill-formed sequence costs one U+FFFD per byte
  maximalSubpart,  // one U+FFFD per maximal prefix of a well-formed sequence
};

// Bytes of the sequence a lead byte announces, 0 when it announces none.
inline int announced(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

inline char32_t bits(std::string_view s, int length, std::uint8_t pad) {
  static constexpr std::uint8_t leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t v = static_cast<std::uint8_t>(s[0]) & leadMask[length];
  for (int k = 1; k < length; ++k) {
    const std::uint8_t b = k < static_cast<int>(s.size()) ? static_cast<std::uint8_t>(s[k]) : pad;
    v = v << 6 | (b & 0x3F);
  }
  return v;
}

// Whether some scalar value in [lo, hi] is encoded with `length` bytes.
inline bool holdsScalar(char32_t lo, char32_t hi, int length) {
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  static constexpr char32_t most[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
  lo = lo < least[length] ? least[length] : lo;
  hi = hi > most[length] ? most[length] : hi;
  if (lo > hi) return false;
  // all of [lo, hi] surrogates?
  return !(lo >= 0xD800 && hi <= 0xDFFF);
}

// Length of the longest prefix of s (1 to 4 bytes) that some well-formed
// sequence starts with; 0 when not even the first byte qualifies.
inline int validPrefix(std::string_view s) {
  const int length = announced(static_cast<std::uint8_t>(s[0]));
  if (length == 0) return 0;
  int best = 0;
  for (int k = 1; k <= length && k <= static_cast<int>(s.size()); ++k) {
    if (k > 1 && (static_cast<std::uint8_t>(s[k - 1]) & 0xC0) != 0x80) break;
    const std::string_view prefix = s.substr(0, k);
    if (!holdsScalar(bits(prefix, length, 0x80), bits(prefix, length, 0xBF), length)) break;
    best = k;
  }
  return best;
}

// Whether every byte of s belongs to a well-formed sequence.
inline bool isValid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const int length = announced(static_cast<std::uint8_t>(s[i]));
    if (length == 0 || validPrefix(s.substr(i)) != length) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

inline void append(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    out.push_back(static_cast<char16_t>(0xD7C0 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

inline std::u16string toUTF16(std::string_view s, replacement policy) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::string_view rest = s.substr(i);
    const int length = announced(static_cast<std::uint8_t>(rest[0]));
    const int prefix = validPrefix(rest);
    if (length != 0 && prefix == length) {
      append(out, bits(rest, length, 0));
      i += static_cast<std::size_t>(length);
      continue;
    }
    out.push_back(0xFFFD);
    i += policy == replacement::eachByte || prefix == 0 ? 1 : static_cast<std::size_t>(prefix);
  }
  return out;
}

// UTF-16 to UTF-8, each unpaired surrogate as U+FFFD.
inline std::string toUTF8(std::u16string_view units) {
  std::string out;
  const auto put = [&](char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      return;
    }
    // the count of continuation bytes, then the lead's marker bits
    const int more = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
    out += static_cast<char>(((0xFF00 >> (more + 1)) & 0xFF) | cp >> (6 * more));
    for (int k = more - 1; k >= 0; --k) out += static_cast<char>(0x80 | (cp >> (6 * k) & 0x3F));
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      put(0x10000 + ((u - 0xD800) << 10 | (units[i + 1] - 0xDC00)));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  return out;
}

}  // namespace reference
