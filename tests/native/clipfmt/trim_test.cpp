/*
 * Checks that TrimPNG returns a view over the caller's own bytes, ending right after the last
 * "IEND" and its four CRC bytes. When no IEND exists, or the last one lacks its full CRC, the
 * whole input is returned. Both tests compare data pointers to show that no copy is made.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clipfmt/image.h"
#include "png_helpers.h"

namespace {

using testpng::Bytes;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(TrimPNG, DropsPaddingAfterTheEndChunkWithoutCopying) {
  const Bytes png = testpng::encode({.width = 2, .height = 2, .pixels = Bytes(16, 9)});
  ASSERT_FALSE(png.empty());
  Bytes padded = png;
  padded.resize(padded.size() + 100, 0);
  const auto view = clipfmt::TrimPNG(padded);
  // The same data pointer shows that the view borrows the padded buffer instead of copying it.
  EXPECT_EQ(view.data(), padded.data());
  EXPECT_EQ(Bytes(view.begin(), view.end()), png);
  EXPECT_EQ(clipfmt::TrimPNG(png).size(), png.size());
}

TEST(TrimPNG, CutsAfterTheLastEndChunkOrLeavesTheDataAlone) {
  struct Case {
    const char* name;
    std::string data;
    std::size_t want;
  };
  // Traces: "xxIEND123" has IEND at 2, needing 10 bytes of 9, so all 9 stay; in "IEND1234IEND56"
  // the last IEND needs 16 of 14 bytes, and the data stays whole rather than being cut after the
  // first IEND.
  const std::vector<Case> cases = {
      {"no IEND", "abcdefghijklmnop", 16},
      {"empty", "", 0},
      {"IEND starts 7 bytes before the end", "xxIEND123", 9},
      {"IEND with its CRC exactly", "xxIEND1234", 10},
      {"IEND, CRC, padding", "xxIEND1234pad", 10},
      {"the last IEND counts", "IEND1234IEND5678zz", 16},
      {"last IEND incomplete: data unchanged", "IEND1234IEND56", 14},
  };
  for (const auto& c : cases) {
    const Bytes data = bytes(c.data);
    const auto view = clipfmt::TrimPNG(data);
    EXPECT_EQ(view.size(), c.want) << c.name;
    EXPECT_EQ(view.data(), data.data()) << c.name;
  }
}

}  // namespace
