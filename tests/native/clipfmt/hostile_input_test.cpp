// Randomly damaged inputs: every call must end in a clean error or a result
// consistent with its own header (run under the sanitizers to catch reads
// and writes out of bounds).

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "clipfmt/dropfiles.h"
#include "clipfmt/image.h"
#include "png_helpers.h"

namespace {

using testpng::Bytes;

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Recomputes the CRC of every whole chunk so damage reaches the decoder's
// inner parts instead of stopping at the checksum.
void fixCRCs(Bytes& png) {
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint64_t length = be32(&png[at]);
    if (at + 12 + length > png.size()) return;
    const std::uint32_t crc = crc32(&png[at + 4], 4 + length);
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = std::uint8_t(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

// Returns whether the conversion succeeded.
bool expectConsistentDIB(const clipfmt::Result& r) {
  if (!r.ok()) {
    EXPECT_TRUE(r.bytes().empty());
    return false;
  }
  const Bytes& d = r.bytes();
  EXPECT_GE(d.size(), 44u);
  if (d.size() < 44) return true;
  const std::uint64_t w = d[4] | d[5] << 8 | d[6] << 16 | std::uint64_t{d[7]} << 24;
  const std::uint64_t h = d[8] | d[9] << 8 | d[10] << 16 | std::uint64_t{d[11]} << 24;
  EXPECT_EQ(d.size(), 40 + w * h * 4);
  return true;
}

TEST(HostileInput, DamagedPNGs) {
  std::mt19937 rng(11);
  int decoded = 0;
  for (bool interlaced : {false, true}) {
    testpng::Image image{.width = 19, .height = 7, .colorType = 3, .bitDepth = 4, .interlaced = interlaced};
    for (int i = 0; i < 16 * 3; ++i) image.palette.push_back(std::uint8_t(i * 5));
    image.alphas = {0, 128, 255};
    for (int i = 0; i < 10 * 7; ++i) image.pixels.push_back(std::uint8_t(rng()));
    const Bytes good = testpng::encode(image);
    ASSERT_FALSE(good.empty());
    for (int round = 0; round < 3000; ++round) {
      Bytes png = good;
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < flips; ++k) png[8 + rng() % (png.size() - 8)] = std::uint8_t(rng());
      if (rng() % 4 == 0) png.resize(rng() % png.size());
      if (rng() % 2 == 0) fixCRCs(png);
      decoded += expectConsistentDIB(clipfmt::PNGToDIB(png));
      (void)clipfmt::TrimPNG(png);
    }
  }
  EXPECT_GT(decoded, 100) << "the damage should leave some files readable";
}

TEST(HostileInput, RandomDIBHeaders) {
  std::mt19937 rng(12);
  int converted = 0;
  // Each field is mostly valid, so that every check gets to fail on its own.
  const auto pick = [&](const auto& valid, const auto& invalid) {
    return rng() % 4 ? valid[rng() % valid.size()] : invalid[rng() % invalid.size()];
  };
  const std::vector<std::uint32_t> headers = {40, 40, 108, 124};
  const std::vector<std::int32_t> goodSides = {1, 2, 3, 5, -1, -3};
  const std::vector<std::int32_t> badSides = {0, 16385, -16385, 16384, -16384, INT32_MIN};
  const std::vector<std::uint16_t> goodBits = {24, 32}, badBits = {0, 1, 8, 16, 48};
  const std::vector<std::uint32_t> goodCompression = {0, 3}, badCompression = {1, 2, 4, 5};
  for (int round = 0; round < 5000; ++round) {
    testpng::DIBFields f;
    f.headerSize = headers[rng() % headers.size()];
    f.width = pick(goodSides, badSides);
    f.height = pick(goodSides, badSides);
    f.bitCount = pick(goodBits, badBits);
    f.compression = pick(goodCompression, badCompression);
    f.colorsUsed = rng() % 4;
    if (rng() % 4) f.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    // Often just enough rows (give or take a byte), else any length.
    const std::int64_t w = f.width, h = f.height < 0 ? -std::int64_t{f.height} : f.height;
    std::int64_t rows = rng() % 200;
    if (rng() % 2 && w > 0 && w <= 5 && h <= 5) {
      rows = std::max<std::int64_t>(0, (w * f.bitCount + 31) / 32 * 4 * h + int(rng() % 3) - 1);
    }
    Bytes dib = testpng::makeDIB(f, Bytes(static_cast<std::size_t>(rows), 0x55));
    const auto patch = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) dib[at + i] = std::uint8_t(v >> (8 * i));
    };
    if (rng() % 5 == 0) patch(32, rng());  // a colour table far larger than the data
    if (rng() % 8 == 0) {                  // a header size that lies
      patch(0, std::vector<std::uint32_t>{0, 39, std::uint32_t(dib.size() + 1)}[rng() % 3]);
    }
    if (rng() % 5 == 0) dib.resize(rng() % (dib.size() + 1));
    auto r = clipfmt::DIBToPNG(dib);
    if (r.ok()) {
      ++converted;
      auto back = clipfmt::PNGToDIB(r.bytes());
      EXPECT_TRUE(back.ok()) << back.error();
    } else {
      EXPECT_TRUE(r.bytes().empty());
    }
  }
  EXPECT_GT(converted, 100) << "some random headers should be valid";
}

TEST(HostileInput, RandomDropFilesBlocks) {
  std::mt19937 rng(13);
  for (int round = 0; round < 5000; ++round) {
    Bytes block(rng() % 64);
    for (auto& b : block) b = rng() % 3 == 0 ? 0 : std::uint8_t(rng());
    if (block.size() >= 20 && rng() % 2) {
      block[0] = std::uint8_t(20 + rng() % 8);
      block[1] = block[2] = block[3] = 0;
    }
    for (const auto& path : clipfmt::ParseDropFiles(block)) {
      EXPECT_FALSE(path.empty());
      // Whatever came in, what goes out survives a round trip unchanged.
      EXPECT_EQ(clipfmt::ParseDropFiles(clipfmt::BuildDropFiles(std::vector{path})), std::vector{path});
    }
  }
}

}  // namespace
