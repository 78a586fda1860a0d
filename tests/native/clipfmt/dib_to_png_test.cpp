#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "clipfmt/errors.h"
#include "clipfmt/image.h"
#include "png_helpers.h"

namespace {

using testpng::Bytes;
using testpng::DIBFields;
using testpng::makeDIB;
namespace errors = clipfmt::errors;

// Two stored rows of three 24-bit pixels (B, G, R) plus 3 bytes of padding.
const Bytes kRows3x2 = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  0xAA, 0xAA, 0xAA,  // stored row 0
    10, 11, 12, 13, 14, 15, 16, 17, 18, 0xBB, 0xBB, 0xBB,  // stored row 1
};
// The same pixels as RGBA in stored order.
const Bytes kStored0 = {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255};
const Bytes kStored1 = {12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255};

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The DIB with one u32 header field overwritten.
Bytes withField(Bytes dib, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) dib[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return dib;
}

testpng::Decoded convert(const Bytes& dib) {
  auto r = clipfmt::DIBToPNG(dib);
  EXPECT_TRUE(r.ok()) << r.error();
  auto d = testpng::decode(r.bytes());
  EXPECT_EQ(d.error, "");
  return d;
}

TEST(DIBToPNG, BottomUpRowsComeOutTopFirst) {
  auto d = convert(makeDIB({.width = 3, .height = 2}, kRows3x2));
  EXPECT_EQ(d.width, 3u);
  EXPECT_EQ(d.height, 2u);
  EXPECT_EQ(d.rgba, concat(kStored1, kStored0));
}

TEST(DIBToPNG, TopDownRowsKeepTheirOrder) {
  auto d = convert(makeDIB({.width = 3, .height = -2}, kRows3x2));
  EXPECT_EQ(d.rgba, concat(kStored0, kStored1));
}

TEST(DIBToPNG, FourthByteIsIgnoredAndThePNGIsOpaque) {
  const Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0};  // 2 x 1, alpha bytes 0
  auto d = convert(makeDIB({.width = 2, .height = 1, .bitCount = 32}, rows));
  EXPECT_EQ(d.rgba, (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
  EXPECT_FALSE(d.colorType & 4) << "no alpha channel";
  EXPECT_FALSE(d.hasTransparency);
}

TEST(DIBToPNG, PixelOffsetFollowsHeaderMasksAndColourTable) {
  const Bytes rows = {1, 2, 3, 9, 4, 5, 6, 9};  // 2 x 1, 32-bit
  const Bytes want = {3, 2, 1, 255, 6, 5, 4, 255};
  const std::vector<std::uint32_t> standard = {0x00FF0000, 0x0000FF00, 0x000000FF};
  const std::vector<std::uint32_t> swapped = {0x000000FF, 0x0000FF00, 0x00FF0000};
  struct Case {
    const char* name;
    DIBFields f;
  };
  const std::vector<Case> cases = {
      {"colour table of 2 skipped", {.width = 2, .height = 1, .bitCount = 32, .colorsUsed = 2}},
      {"bitfields with 40-byte header", {.width = 2, .height = 1, .bitCount = 32, .compression = 3, .masks = standard}},
      {"bitfields, masks and colour table",
       {.width = 2, .height = 1, .bitCount = 32, .compression = 3, .colorsUsed = 1, .masks = standard}},
      {"124-byte header: masks inside are not examined",
       {.headerSize = 124, .width = 2, .height = 1, .bitCount = 32, .compression = 3}},
      {"24-bit bitfields: masks skipped unexamined",
       {.width = 1, .height = 1, .bitCount = 24, .compression = 3, .masks = swapped}},
  };
  for (const auto& c : cases) {
    const Bytes pixels = c.f.bitCount == 24 ? Bytes{1, 2, 3, 0} : rows;
    auto r = clipfmt::DIBToPNG(makeDIB(c.f, pixels));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    auto d = testpng::decode(r.bytes());
    EXPECT_EQ(d.rgba, (c.f.bitCount == 24 ? Bytes{3, 2, 1, 255} : want)) << c.name;
  }
}

TEST(DIBToPNG, WidestAndTallestAccepted) {
  const std::uint64_t stride = (16384 * 24 + 31) / 32 * 4;
  EXPECT_TRUE(clipfmt::DIBToPNG(makeDIB({.width = 16384, .height = 1}, Bytes(stride))).ok());
  EXPECT_TRUE(clipfmt::DIBToPNG(makeDIB({.width = 1, .height = -16384}, Bytes(4 * 16384))).ok());
}

TEST(DIBToPNG, RefusalsInCheckOrder) {
  const Bytes row = {1, 2, 3, 0};
  const std::vector<std::uint32_t> swapped = {0x000000FF, 0x0000FF00, 0x00FF0000};
  Bytes headerOnly = makeDIB({.width = 1, .height = 1}, {});
  Bytes shortOne = makeDIB({.width = 3, .height = 2}, kRows3x2);
  shortOne.pop_back();
  Bytes bitfieldsNoMasks = makeDIB({.width = 1, .height = 1, .bitCount = 32, .compression = 3}, {});
  struct Case {
    const char* name;
    Bytes dib;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"empty", {}, errors::kDIBTooShort},
      {"39 bytes", Bytes(39, 0), errors::kDIBTooShort},
      {"biSize 39", withField(makeDIB({.width = 1, .height = 1}, row), 0, 39), errors::kDIBHeader},
      {"biSize one beyond the data", withField(makeDIB({.width = 1, .height = 1}, row), 0, 45), errors::kDIBHeader},
      {"biSize up to the end, no rows", makeDIB({.headerSize = 124, .width = 1, .height = 1}, {}),
       errors::kDIBShortData},
      {"width 0", makeDIB({.width = 0, .height = 1}, row), errors::kDIBSize},
      {"width negative", makeDIB({.width = -1, .height = 1}, row), errors::kDIBSize},
      {"width 16385", makeDIB({.width = 16385, .height = 1}, row), errors::kDIBSize},
      {"height 0", makeDIB({.width = 1, .height = 0}, row), errors::kDIBSize},
      {"height -16385", makeDIB({.width = 1, .height = -16385}, row), errors::kDIBSize},
      {"height INT_MIN", makeDIB({.width = 1, .height = INT_MIN}, row), errors::kDIBSize},
      {"16 bits", makeDIB({.width = 1, .height = 1, .bitCount = 16}, row), errors::kDIBBitCount},
      {"8 bits", makeDIB({.width = 1, .height = 1, .bitCount = 8}, row), errors::kDIBBitCount},
      {"RLE8", makeDIB({.width = 1, .height = 1, .compression = 1}, row), errors::kDIBCompressed},
      {"JPEG", makeDIB({.width = 1, .height = 1, .compression = 4}, row), errors::kDIBCompressed},
      {"bitfields without room for masks", bitfieldsNoMasks, errors::kDIBTooShort},
      {"32-bit swapped masks",
       makeDIB({.width = 1, .height = 1, .bitCount = 32, .compression = 3, .masks = swapped}, row), errors::kDIBMask},
      {"one byte short", shortOne, errors::kDIBShortData},
      {"header only", headerOnly, errors::kDIBShortData},
      {"colour table pushes rows past the end", withField(makeDIB({.width = 1, .height = 1}, row), 32, 0xFFFFFFFF),
       errors::kDIBShortData},
  };
  for (const auto& c : cases) {
    auto r = clipfmt::DIBToPNG(c.dib);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_TRUE(r.bytes().empty()) << c.name;
  }
}

TEST(DIBToPNG, HeightLyingAboutTheDataIsRefused) {
  // A header claiming 16384 rows over a buffer holding one.
  Bytes dib = makeDIB({.width = 100, .height = 16384}, Bytes(300));
  auto r = clipfmt::DIBToPNG(dib);
  EXPECT_EQ(r.error(), errors::kDIBShortData);
}

TEST(DIBAndPNG, RoundTripKeepsEveryPixel) {
  std::mt19937 rng(7);
  for (auto [bits, height] : {std::pair{24, 23}, std::pair{24, -23}, std::pair{32, 23}}) {
    const int width = 37;  // 24-bit rows need padding
    const std::size_t stride = (width * bits + 31) / 32 * 4;
    Bytes rows(stride * 23);
    for (auto& b : rows) b = static_cast<std::uint8_t>(rng());
    auto png = clipfmt::DIBToPNG(
        makeDIB({.width = width, .height = height, .bitCount = static_cast<std::uint16_t>(bits)}, rows));
    ASSERT_TRUE(png.ok()) << png.error();
    auto dib = clipfmt::PNGToDIB(png.bytes());
    ASSERT_TRUE(dib.ok()) << dib.error();
    ASSERT_EQ(dib.bytes().size(), 40u + width * 23 * 4);
    for (int y = 0; y < 23; ++y) {
      // The result is bottom-up; so is the source when its height is positive.
      const int source = height > 0 ? y : 22 - y;
      for (int x = 0; x < width; ++x) {
        const auto* in = rows.data() + source * stride + x * (bits / 8);
        const auto* out = dib.bytes().data() + 40 + (y * width + x) * 4;
        ASSERT_EQ(Bytes(out, out + 4), (Bytes{in[0], in[1], in[2], 255}))
            << bits << " bits, height " << height << ", x " << x << " y " << y;
      }
    }
  }
}

}  // namespace
