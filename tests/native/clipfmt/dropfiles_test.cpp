#include "clipfmt/dropfiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Paths = std::vector<std::string>;

TEST(BuildDropFiles, OnePathLayout) {
  const Paths paths = {"C:\\a"};
  const Bytes want = {20,  0, 0,   0, 0,    0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  //
                      'C', 0, ':', 0, '\\', 0, 'a', 0, 0, 0, 0, 0};
  EXPECT_EQ(clipfmt::BuildDropFiles(paths), want);
}

TEST(BuildDropFiles, EmptyListIsHeaderAndOneZeroUnit) {
  const Bytes block = clipfmt::BuildDropFiles(Paths{});
  EXPECT_EQ(block.size(), 22u);
  EXPECT_TRUE(clipfmt::ParseDropFiles(block).empty());
}

TEST(DropFiles, RoundTrip) {
  const std::vector<Paths> lists = {
      {"C:\\a"},
      {"C:\\Users\\민수\\다운로드\\보고서.pdf", "D:\\x y\\z.txt"},
      {"C:\\emoji \xF0\x9F\x98\x80.png"},  // beyond the basic plane
      {"\\\\server\\share\\file"},
  };
  for (const auto& paths : lists) {
    EXPECT_EQ(clipfmt::ParseDropFiles(clipfmt::BuildDropFiles(paths)), paths) << paths[0];
  }
}

TEST(BuildDropFiles, NonBMPCharacterBecomesASurrogatePair) {
  const Bytes block = clipfmt::BuildDropFiles(Paths{"\xF0\x9F\x98\x80"});  // U+1F600
  EXPECT_EQ(Bytes(block.begin() + 20, block.end()), (Bytes{0x3D, 0xD8, 0x00, 0xDE, 0, 0, 0, 0}));
}

TEST(BuildDropFiles, InvalidUTF8BecomesReplacementCharacter) {
  const Bytes block = clipfmt::BuildDropFiles(Paths{"a\xFF"});
  EXPECT_EQ(Bytes(block.begin() + 20, block.end()), (Bytes{'a', 0, 0xFD, 0xFF, 0, 0, 0, 0}));
}

TEST(BuildDropFiles, SkipsPathsThatWouldEndTheListEarly) {
  const Paths paths = {"C:\\a", "", std::string("C:\\b\0c", 6), "C:\\d"};
  EXPECT_EQ(clipfmt::ParseDropFiles(clipfmt::BuildDropFiles(paths)), (Paths{"C:\\a", "C:\\d"}));
}

Bytes header(std::uint32_t offset, std::uint32_t wide) {
  Bytes b(20, 0);
  for (int i = 0; i < 4; ++i) {
    b[i] = std::uint8_t(offset >> (8 * i));
    b[16 + i] = std::uint8_t(wide >> (8 * i));
  }
  return b;
}

Bytes with(Bytes b, const Bytes& tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

TEST(ParseDropFiles, UnusableOrOddBlocks) {
  const Bytes ab = {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0};  // "a", "b", end
  struct Case {
    const char* name;
    Bytes block;
    Paths want;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"19 bytes", Bytes(19, 0), {}},
      {"well formed", with(header(20, 1), ab), {"a", "b"}},
      {"8-bit paths are not read", with(header(20, 0), ab), {}},
      {"offset below 20", with(header(19, 1), ab), {}},
      {"offset past the end", with(header(31, 1), ab), {}},
      {"offset at the end", with(header(30, 1), ab), {}},
      {"offset with a gap", with(with(header(24, 1), {9, 9, 9, 9}), ab), {"a", "b"}},
      {"final zero units cut off", with(header(20, 1), {'a', 0, 0, 0, 'b', 0}), {"a"}},
      {"no terminator at all", with(header(20, 1), {'a', 0, 'b', 0}), {}},
      {"odd length: the last byte is not a unit", with(header(20, 1), {'a', 0, 0, 0, 0}), {"a"}},
      {"list ends at the first empty path", with(header(20, 1), {'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0}), {"a"}},
      {"unpaired surrogates",
       with(header(20, 1), {0x00, 0xD8, 'x', 0, 0x00, 0xDC, 0, 0, 0, 0}),
       {"\xEF\xBF\xBDx\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) EXPECT_EQ(clipfmt::ParseDropFiles(c.block), c.want) << c.name;
}

}  // namespace
