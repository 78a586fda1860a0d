/*
 * Tests conversion between UTF-8 and UTF-16 in both directions. ToUTF16 has a default rule and an
 * EachByte rule, and the two differ only on truncated sequences. ToUTF8 pairs surrogates and turns
 * any unpaired one into U+FFFD, encoded as EF BF BD.
 */
#include "text/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Under the default rule, a truncated but otherwise valid prefix becomes a single U+FFFD
// ("\xE2\x82" gives one). Bytes that cannot continue a valid sequence, as in overlong forms,
// encoded surrogates or values past U+10FFFF, become one U+FFFD each. The NUL case passes an
// explicit length, so the zero byte is converted rather than ending the input.
TEST(ToUTF16, ValidTextAndReplacements) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string want;
  };
  const std::vector<Case> cases = {
      {"ascii", "C:\\a", u"C:\\a"},
      {"hangul", "파일", u"파일"},
      {"non-BMP", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"bad lead byte", "\xFF", u"\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong 3-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated 3-byte at the end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated 4-byte then ascii", "\xF0\x9F\x98z", u"\uFFFDz"},
      {"truncated then a full character", "\xE2\x82\xE2\x82\xAC", u"\uFFFD\u20AC"},
      {"embedded NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(text::ToUTF16(c.in), c.want) << c.name;
}

// The other rule replaces every byte that starts no valid character.
TEST(ToUTF16, EachByteRule) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string want;
  };
  // The same truncated-then-euro input that gave one replacement under the default rule gives two
  // here, one per dropped byte; valid text converts the same under both rules.
  const std::vector<Case> cases = {
      {"truncated then a full character", "\xE2\x82\xE2\x82\xAC", u"\uFFFD\uFFFD\u20AC"},
      {"truncated 4-byte then ascii", "\xF0\x9F\x98z", u"\uFFFD\uFFFD\uFFFDz"},
      {"overlong 3-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"valid text unchanged", "a\xEB\xB3\xB4", u"a\uBCF4"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::ToUTF16(c.in, text::Invalid::EachByte), c.want) << c.name;
}

// A high surrogate followed by a low one becomes one 4-byte sequence. In high-high-low, only the
// first high is replaced and the second pairs with the low, giving EF BF BD followed by F0 9F 98
// 80.
TEST(ToUTF8, PairsAndUnpairedSurrogates) {
  struct Case {
    const char* name;
    std::u16string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"hangul", u"보고서", "보고서"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high at the end", std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
      {"lone low", std::u16string{char16_t(0xDE00), u'a'},
       "\xEF\xBF\xBD"
       "a"},
      {"high high low", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"two-byte form", u"\u00E9", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::ToUTF8(c.in), c.want) << c.name;
}

}  // namespace
