#include "icon/ico_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  return v;
}

TEST(ICOFile, DirectoryAndImagesAtEachSize) {
  const std::array sizes = {16, 32, 48, 256};
  auto file = icon::ICOFile(sizes, icon::State::waiting);
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(le(file, 0, 2), 0u);
  EXPECT_EQ(le(file, 2, 2), 1u);
  ASSERT_EQ(le(file, 4, 2), sizes.size());
  std::size_t next = 6 + 16 * sizes.size();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int size = sizes[i];
    const std::size_t entry = 6 + 16 * i;
    SCOPED_TRACE(size);
    EXPECT_EQ(file[entry], size == 256 ? 0 : size);  // width; 0 means 256
    EXPECT_EQ(file[entry + 1], size == 256 ? 0 : size);
    EXPECT_EQ(le(file, entry + 6, 2), 32u);
    const std::size_t bytes = le(file, entry + 8, 4);
    const std::size_t at = le(file, entry + 12, 4);
    ASSERT_EQ(at, next);  // images follow each other without gaps
    const auto s = static_cast<std::size_t>(size);
    const std::size_t maskRow = (s + 31) / 32 * 4;
    ASSERT_EQ(bytes, 40 + s * s * 4 + maskRow * s);
    ASSERT_LE(at + bytes, file.size());
    EXPECT_EQ(le(file, at, 4), 40u);
    EXPECT_EQ(le(file, at + 4, 4), s);
    EXPECT_EQ(le(file, at + 8, 4), 2 * s);  // colour rows and mask rows

    // Row r of the picture is row size-1-r in the file; the pixels are the
    // rendered ones at this very size.
    auto px = icon::Render(size, icon::State::waiting);
    auto fileRow = [&](std::size_t r) { return at + 40 + (s - 1 - r) * s * 4; };
    for (std::size_t r : {std::size_t{0}, s * 4 / 10, s * 74 / 100, s - 1}) {
      ASSERT_TRUE(std::equal(px.begin() + static_cast<std::ptrdiff_t>(r * s * 4),
                             px.begin() + static_cast<std::ptrdiff_t>((r + 1) * s * 4),
                             file.begin() + static_cast<std::ptrdiff_t>(fileRow(r))))
          << "row " << r;
    }
    // The mask marks the transparent corner and not the opaque middle.
    const std::size_t mask = at + 40 + s * s * 4;
    auto maskBit = [&](std::size_t r, std::size_t c) {
      return (file[mask + (s - 1 - r) * maskRow + c / 8] >> (7 - c % 8)) & 1;
    };
    EXPECT_EQ(maskBit(0, 0), 1);
    EXPECT_EQ(maskBit(s / 2, s / 2), 0);
    next = at + bytes;
  }
  EXPECT_EQ(next, file.size());
}

TEST(ICOFile, EmptyForSizesOutOfRange) {
  for (std::vector<int> sizes : {std::vector<int>{}, {0}, {16, 257}, {-1}}) {
    EXPECT_TRUE(icon::ICOFile(sizes, icon::State::waiting).empty()) << sizes.size();
  }
}

}  // namespace
