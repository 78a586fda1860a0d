/*
 * Tests u16, which converts UTF-8 to UTF-16, drops NULs and replaces each invalid or truncated
 * byte with U+FFFD. Also tests copyU16, which writes a truncated, NUL-terminated copy into a fixed
 * char16_t array and leaves every unit after the terminator untouched.
 */
#include "base/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(U16, Conversions) {
  struct row {
    std::string in;
    std::u16string out;
  };
  using namespace std::string_literals;
  for (const row& r : {
           row{"", u""}, row{"abc", u"abc"}, row{"a\0b"s, u"ab"}, row{"접속", u"접속"},
           row{"\xF0\x9F\x98\x80", u"\U0001F600"},
           row{"a\xFF"
               "b",
               u"a\uFFFDb"},
           row{"\xE2\x82", u"\uFFFD\uFFFD"},            // truncated sequence: each byte replaced
           row{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
       }) {
    EXPECT_EQ(host::u16(r.in), r.out);
  }
}

TEST(CopyU16, TruncatesAndLeavesTheRest) {
  char16_t field[128];
  std::fill(std::begin(field), std::end(field), u'#');
  // A 128-unit array holds at most 127 units plus the terminator, so 200 characters are cut to
  // 127.
  host::copyU16(field, std::string(200, 'x'));
  EXPECT_EQ(std::u16string(field, 127), std::u16string(127, u'x'));
  EXPECT_EQ(field[127], u'\0');

  std::fill(std::begin(field), std::end(field), u'#');
  host::copyU16(field, "0123456789");
  EXPECT_EQ(std::u16string(field, 10), u"0123456789");
  EXPECT_EQ(field[10], u'\0');
  EXPECT_EQ(field[11], u'#');
  EXPECT_EQ(field[127], u'#');

  // Truncation counts units: a surrogate pair can be cut.
  char16_t small[3];
  // With three units there is room only for 'a' and the high surrogate of the emoji before the
  // terminator; the low surrogate is lost.
  host::copyU16(small, "a\xF0\x9F\x98\x80");
  EXPECT_EQ(small[0], u'a');
  EXPECT_EQ(small[1], 0xD83D);
  EXPECT_EQ(small[2], u'\0');
}

}  // namespace
