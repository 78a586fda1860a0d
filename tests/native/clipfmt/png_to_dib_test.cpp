/*
 * Exercises PNGToDIB on PNGs built by testpng::encode or patched byte by byte. The tests check the
 * 40-byte header of the result, compositing over white into 32-bit pixels with alpha 255,
 * bottom-up row order, every PNG colour model, and interlacing. They also check the size limits
 * and pixel budget, enforced from the IHDR before any pixel data is read, and the codec error
 * given for broken input.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "clipfmt/errors.h"
#include "clipfmt/image.h"
#include "png_helpers.h"

namespace {

using testpng::Bytes;
namespace errors = clipfmt::errors;

std::uint32_t get32(const Bytes& b, std::size_t at) {
  // The top byte is widened before the 24-bit shift so the result cannot overflow an int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

Bytes rgbaPNG(std::uint32_t w, std::uint32_t h, Bytes pixels) {
  return testpng::encode({.width = w, .height = h, .colorType = 6, .pixels = std::move(pixels)});
}

// The pixel bytes of a DIB result (bottom-up rows).
Bytes pixelsOf(const clipfmt::Result& r) {
  // EXPECT rather than ASSERT lets the caller's comparison still run; a result shorter than the
  // header yields no pixels.
  EXPECT_TRUE(r.ok()) << r.error();
  if (r.bytes().size() < 40) return {};
  return Bytes(r.bytes().begin() + 40, r.bytes().end());
}

// One pixel gives 40 header bytes plus 4 pixel bytes; the field at offset 20 holds the pixel-data
// size, and offsets 24 to 39 are zero.
TEST(PNGToDIB, OnePixelGivesA44ByteDIBWithTheFullHeader) {
  auto r = clipfmt::PNGToDIB(rgbaPNG(1, 1, {10, 20, 30, 255}));
  ASSERT_TRUE(r.ok()) << r.error();
  const Bytes& d = r.bytes();
  ASSERT_EQ(d.size(), 44u);
  EXPECT_EQ(get32(d, 0), 40u);
  EXPECT_EQ(get32(d, 4), 1u);
  EXPECT_EQ(get32(d, 8), 1u);
  EXPECT_EQ(d[12] | d[13] << 8, 1);
  EXPECT_EQ(d[14] | d[15] << 8, 32);
  EXPECT_EQ(get32(d, 16), 0u);
  EXPECT_EQ(get32(d, 20), 4u);
  EXPECT_EQ(Bytes(d.begin() + 24, d.begin() + 40), Bytes(16, 0));
  EXPECT_EQ(Bytes(d.begin() + 40, d.end()), (Bytes{30, 20, 10, 255}));
}

TEST(PNGToDIB, CompositesOverWhite) {
  const Bytes png = rgbaPNG(4, 1,
                            {200, 100, 0, 128,  // half transparent
                             200, 100, 0, 0,    // fully transparent
                             200, 100, 0, 255,  // opaque
                             0, 0, 0, 1});
  // Worked numbers: with a=128, blue is 255*127/255 = 127, green (12800 + 32385)/255 = 177 and red
  // 227; alpha 1 over white gives 254 per channel, and every output alpha is 255.
  EXPECT_EQ(pixelsOf(clipfmt::PNGToDIB(png)),
            (Bytes{127, 177, 227, 255, 255, 255, 255, 255, 0, 100, 200, 255, 254, 254, 254, 255}));
}

TEST(PNGToDIB, RowsAreStoredBottomUp) {
  const Bytes png = rgbaPNG(2, 3, {1, 1, 1, 255, 2, 2, 2, 255,  // top
                                   3, 3, 3, 255, 4, 4, 4, 255,  //
                                   5, 5, 5, 255, 6, 6, 6, 255});
  auto r = clipfmt::PNGToDIB(png);
  // A positive height marks bottom-up rows, so the PNG's last row comes first.
  EXPECT_EQ(get32(r.bytes(), 8), 3u) << "positive height";
  EXPECT_EQ(pixelsOf(r), (Bytes{5, 5, 5, 255, 6, 6, 6, 255, 3, 3, 3, 255, 4, 4, 4, 255,  //
                                1, 1, 1, 255, 2, 2, 2, 255}));
}

TEST(PNGToDIB, EveryColourModelComesOutAsStraightColour) {
  struct Case {
    const char* name;
    testpng::Image image;
    Bytes want;  // B, G, R, 255 per pixel, one row
  };
  // Traces: gray 1-bit 0xA0 is bits 1,0,1, so white, black, white; on a little-endian host 0x34,
  // 0x12 is the sample 0x1234, which comes out as 0x12; gray 7 matches the tRNS value, so it
  // becomes white; palette index 2 has no alpha entry and stays opaque; 4-bit 0x10 holds indices 1
  // then 0.
  const std::vector<Case> cases = {
      {"gray 8", {.width = 2, .height = 1, .colorType = 0, .pixels = {0, 200}}, {0, 0, 0, 255, 200, 200, 200, 255}},
      {"gray 1-bit",
       {.width = 3, .height = 1, .colorType = 0, .bitDepth = 1, .pixels = {0xA0}},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"gray 16",
       {.width = 1, .height = 1, .colorType = 0, .bitDepth = 16, .pixels = {0x34, 0x12}},
       {0x12, 0x12, 0x12, 255}},
      {"gray with tRNS",
       {.width = 2, .height = 1, .colorType = 0, .pixels = {7, 8}, .transparentGray = 7},
       {255, 255, 255, 255, 8, 8, 8, 255}},
      {"gray and alpha", {.width = 1, .height = 1, .colorType = 4, .pixels = {100, 128}}, {177, 177, 177, 255}},
      {"RGB 16",
       {.width = 1, .height = 1, .colorType = 2, .bitDepth = 16, .pixels = {1, 200, 2, 100, 3, 0}},
       {0, 100, 200, 255}},
      {"RGBA 16",
       {.width = 1, .height = 1, .colorType = 6, .bitDepth = 16, .pixels = {0, 200, 0, 100, 0, 0, 0, 128}},
       {127, 177, 227, 255}},
      {"palette with tRNS",
       {.width = 3,
        .height = 1,
        .colorType = 3,
        .pixels = {0, 1, 2},
        .palette = {200, 100, 0, 1, 2, 3, 9, 9, 9},
        .alphas = {128, 255}},
       {127, 177, 227, 255, 3, 2, 1, 255, 9, 9, 9, 255}},
      {"palette 4-bit",
       {.width = 2, .height = 1, .colorType = 3, .bitDepth = 4, .pixels = {0x10}, .palette = {10, 20, 30, 40, 50, 60}},
       {60, 50, 40, 255, 30, 20, 10, 255}},
  };
  for (const auto& c : cases) {
    const Bytes png = testpng::encode(c.image);
    ASSERT_FALSE(png.empty()) << c.name;
    EXPECT_EQ(pixelsOf(clipfmt::PNGToDIB(png)), c.want) << c.name;
  }
}

TEST(PNGToDIB, InterlacedImageMatchesTheSameImageNonInterlaced) {
  testpng::Image image{.width = 13, .height = 11, .colorType = 2};
  // Adds 13*11*3 = 429 bytes of RGB, each i*7 truncated to a byte.
  for (std::uint32_t i = 0; i < 13 * 11 * 3; ++i) image.pixels.push_back(std::uint8_t(i * 7));
  const Bytes plain = testpng::encode(image);
  image.interlaced = true;
  const Bytes interlaced = testpng::encode(image);
  ASSERT_FALSE(interlaced.empty());
  // This proves the interlace flag really changed the encoded file before the two decodes are
  // compared.
  ASSERT_NE(plain, interlaced);
  auto a = clipfmt::PNGToDIB(plain);
  auto b = clipfmt::PNGToDIB(interlaced);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(a.bytes(), b.bytes());
}

TEST(PNGToDIB, SizeLimits) {
  // 16384 on either side is accepted and 16385 is refused, so each dimension has its own limit.
  EXPECT_TRUE(clipfmt::PNGToDIB(rgbaPNG(16384, 1, Bytes(16384 * 4))).ok());
  EXPECT_TRUE(clipfmt::PNGToDIB(rgbaPNG(1, 16384, Bytes(16384 * 4))).ok());
  EXPECT_EQ(clipfmt::PNGToDIB(rgbaPNG(16385, 1, Bytes(16385 * 4))).error(), errors::kPNGSize);
  EXPECT_EQ(clipfmt::PNGToDIB(rgbaPNG(1, 16385, Bytes(16385 * 4))).error(), errors::kPNGSize);
}

// A PNG signature and a valid IHDR with the given size, then an IDAT of
// garbage: only a decoder that reads pixels would notice the garbage.
Bytes headerOnlyPNG(std::uint32_t w, std::uint32_t h) {
  // Starts from a real 1x1 PNG; IHDR width and height sit at bytes 16 and 20 in PNG's big-endian
  // order.
  Bytes png = rgbaPNG(1, 1, {1, 2, 3, 4});
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = std::uint8_t(v >> (24 - 8 * i));
  };
  put(16, w);
  put(20, h);
  // The IHDR's CRC covers type and data: bytes 12 to 28.
  std::uint32_t crc = 0xFFFFFFFF;
  // Bitwise CRC-32 (reflected polynomial 0xEDB88320) over the 4-byte chunk type and 13 data bytes;
  // 0 - (crc & 1) is an all-ones mask when the low bit is set.
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= png[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  // 8 signature + 4 length + 4 type + 13 data bytes puts the IHDR CRC at byte 29.
  put(29, ~crc);
  // Byte 41 is the first IDAT data byte, after the IHDR ends at 33 and IDAT's 8-byte length and
  // type; the last 12 bytes, the IEND chunk, are left intact.
  for (std::size_t i = 41; i + 12 < png.size(); ++i) png[i] ^= 0x5A;
  return png;
}

TEST(PNGToDIB, OversizedImageIsRefusedFromItsHeader) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
      {100000, 100000}, {16385, 1}, {1, 16385}, {0x7FFFFFFF, 1}};
  for (auto [w, h] : sizes) {
    EXPECT_EQ(clipfmt::PNGToDIB(headerOnlyPNG(w, h)).error(), errors::kPNGSize) << w << "x" << h;
  }
  // The same file at an allowed size does reach the pixels and fails there.
  auto r = clipfmt::PNGToDIB(headerOnlyPNG(1, 1));
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error(), errors::kPNGSize);
}

TEST(PNGToDIB, PixelBudgetIsCheckedFromTheHeader) {
  // 100*100 = 10000 pixels is one over a budget of 9999, so the refusal comes from the header
  // alone.
  EXPECT_EQ(clipfmt::PNGToDIB(headerOnlyPNG(100, 100), 9999).error(), errors::kPNGSize);
  // At the budget the pixels are read, and the garbage found.
  auto r = clipfmt::PNGToDIB(headerOnlyPNG(100, 100), 10000);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error(), errors::kPNGSize);
  EXPECT_TRUE(clipfmt::PNGToDIB(rgbaPNG(100, 100, Bytes(100 * 100 * 4)), 10000).ok());
}

TEST(PNGToDIB, BrokenInputGivesTheCodecError) {
  const Bytes good = rgbaPNG(8, 8, Bytes(8 * 8 * 4, 77));
  Bytes badCRC = good;
  // Byte 30 lies within the IHDR CRC at bytes 29 to 32.
  badCRC[30] ^= 1;  // inside the IHDR's CRC
  std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"not a PNG", Bytes(100, 'x')},
      {"signature only", Bytes(good.begin(), good.begin() + 8)},
      {"bad IHDR CRC", badCRC},
  };
  // Only cuts that end before the final 12-byte IEND are used; cut 33 ends exactly after the IHDR.
  for (std::size_t cut : {20u, 33u, 45u, 60u}) {
    if (cut < good.size() - 12) cases.push_back({"truncated", Bytes(good.begin(), good.begin() + cut)});
  }
  for (const auto& [name, png] : cases) {
    auto r = clipfmt::PNGToDIB(png);
    EXPECT_FALSE(r.ok()) << name;
    EXPECT_FALSE(r.error().empty()) << name;
    EXPECT_NE(r.error(), errors::kPNGSize) << name;
    // A failure carries no output bytes at all.
    EXPECT_TRUE(r.bytes().empty()) << name;
  }
}

}  // namespace
