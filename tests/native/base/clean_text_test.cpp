/*
 * Tests cleanText, which replaces line breaks, other C0 and C1 controls, bidirectional and
 * invisible format characters, NUL and invalid UTF-8 bytes with U+FFFD. Text over the character
 * limit is cut to one character short of the limit and ends with U+2026.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/clean_text.h"

namespace {

TEST(CleanText, ReplacesWhatCouldForgeALineOrReorderText) {
  struct row {
    const char* in;
    const char* out;
  };
  for (const row& r : {
           row{"10.0.0.9", "10.0.0.9"},
           row{"10.0.0.9\n2024-01-01 00:00:00  접속 허용 x", "10.0.0.9\uFFFD2024-01-01 00:00:00  접속 허용 x"},
           row{"a\rb\tc\x7F"
               "d",
               "a\uFFFDb\uFFFDc\uFFFDd"},
           row{"a\xC2\x85"
               "b",
               "a\uFFFDb"},                                      // NEL, a C1 control
           row{"a\u2028b\u2029c", "a\uFFFDb\uFFFDc"},            // line and paragraph separators
           row{"\u202E1.0.0.01\u202C", "\uFFFD1.0.0.01\uFFFD"},  // right-to-left override
           row{"\u2066x\u2069\u200F\u061C", "\uFFFDx\uFFFD\uFFFD\uFFFD"},
           row{"bad\xFF\xC3(", "bad\uFFFD\uFFFD("},
           row{"a\u200Bb\uFEFFc\u00ADd\U000E0001", "a\uFFFDb\uFFFDc\uFFFDd\uFFFD"},  // invisible format characters
           row{"[2001:db8::1]:443 접속 😀", "[2001:db8::1]:443 접속 😀"},
       }) {
    // In the invalid-byte row, each bad byte becomes its own U+FFFD, including a lead byte that a
    // plain ASCII character follows.
    EXPECT_EQ(host::cleanText(r.in, 64), r.out) << r.in;
  }
  // The NUL needs an explicit length, because a C string literal would end at it.
  EXPECT_EQ(host::cleanText(std::string("a\0b", 3), 64), "a\uFFFDb");
}

TEST(CleanText, CutsToTheCharacterLimit) {
  EXPECT_EQ(host::cleanText(std::string(64, 'a'), 64), std::string(64, 'a'));
  // At limit 64, 65 characters become 63 plus the ellipsis, so the result is still 64 characters
  // long.
  EXPECT_EQ(host::cleanText(std::string(65, 'a'), 64), std::string(63, 'a') + "\u2026");
  std::string korean;
  for (int i = 0; i < 10; ++i) korean += "접";
  // The limit counts characters, not bytes: ten three-byte syllables at limit 4 give three
  // syllables plus the ellipsis.
  EXPECT_EQ(host::cleanText(korean, 4), "접접접\u2026");
  // A huge text costs no more than a short one.
  std::string huge(16 << 20, '9');
  EXPECT_EQ(host::cleanText(huge, 64), std::string(63, '9') + "\u2026");
}

}  // namespace
