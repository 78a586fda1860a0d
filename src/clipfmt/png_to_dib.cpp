#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "clipfmt/bytes.h"
#include "clipfmt/errors.h"
#include "clipfmt/image.h"
#include "clipfmt/spng_context.h"

namespace clipfmt {

namespace {

constexpr std::size_t kHeaderSize = 40;

// Ancillary chunks are of no use here; keep a hostile file from making the
// decoder hold large text or profile chunks.
constexpr std::size_t kChunkSizeLimit = 8u << 20;
constexpr std::size_t kChunkCacheLimit = 16u << 20;

// RGBA straight alpha to blue, green, red, 255 over white. An opaque pixel
// keeps its colour exactly, so it only has its red and blue swapped.
void toDIBPixels(std::uint8_t* p, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const unsigned r = p[0], g = p[1], b = p[2], a = p[3];
    if (a == 255) {
      p[0] = static_cast<std::uint8_t>(b);
      p[2] = static_cast<std::uint8_t>(r);
      continue;
    }
    const unsigned white = 255 * (255 - a);
    p[0] = static_cast<std::uint8_t>((b * a + white) / 255);
    p[1] = static_cast<std::uint8_t>((g * a + white) / 255);
    p[2] = static_cast<std::uint8_t>((r * a + white) / 255);
    p[3] = 255;
  }
}

// The same for an image without transparency: every alpha is 255. Whole
// pixels at a time, which the compiler turns into a few word operations.
void opaqueToDIBPixels(std::uint8_t* p, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
    std::memcpy(p, &v, 4);
  }
}

void writeHeader(std::uint8_t* d, std::uint32_t w, std::uint32_t h) {
  le::put32(d, kHeaderSize);
  le::put32(d + 4, w);
  le::put32(d + 8, h);
  le::put16(d + 12, 1);
  le::put16(d + 14, 32);
  le::put32(d + 16, 0);
  le::put32(d + 20, w * h * 4);
}

// Deflate's best case: a 258-byte match coded in two bits.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Whether the file is large enough to hold the image its header announces:
// the compressed data cannot inflate to more than kMaxInflateRatio times its
// size. Checked before the DIB is allocated, so a few bytes claiming a huge
// image cost no more than a genuine image would.
bool canHold(std::size_t fileBytes, const spng_ihdr& ihdr) {
  std::uint64_t channels = 1;  // gray, palette
  if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR) channels = 3;
  if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) channels = 2;
  if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) channels = 4;
  const std::uint64_t pixelBits = std::uint64_t{ihdr.width} * ihdr.height * channels * ihdr.bit_depth;
  return pixelBits / 8 <= (std::uint64_t{fileBytes} + 1) * kMaxInflateRatio;
}

bool isSizeError(int rc) { return rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT; }

Result decode(std::span<const std::uint8_t> png, std::uint64_t maxPixels) {
  SpngContext ctx(spng_ctx_new(0));
  if (!ctx) return Result::Fail(spngError(SPNG_EMEM));
  int rc = spng_set_image_limits(ctx.get(), kMaxSide, kMaxSide);
  if (rc == 0) rc = spng_set_chunk_limits(ctx.get(), kChunkSizeLimit, kChunkCacheLimit);
  if (rc == 0) rc = spng_set_png_buffer(ctx.get(), png.data(), png.size());
  if (rc != 0) return Result::Fail(spngError(rc));

  // Only the header: an oversized image is refused before any pixel is read.
  spng_ihdr ihdr{};
  rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (isSizeError(rc)) return Result::Fail(errors::kPNGSize);
  if (rc != 0) return Result::Fail(spngError(rc));
  if (ihdr.width < 1 || ihdr.height < 1 || ihdr.width > kMaxSide || ihdr.height > kMaxSide ||
      std::uint64_t{ihdr.width} * ihdr.height > maxPixels) {
    return Result::Fail(errors::kPNGSize);
  }

  if (!canHold(png.size(), ihdr)) return Result::Fail(spngError(SPNG_EOF));

  const std::size_t w = ihdr.width, h = ihdr.height;
  const std::size_t rowBytes = w * 4;
  std::size_t imageBytes = 0;
  rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &imageBytes);
  if (rc != 0) return Result::Fail(spngError(rc));
  if (imageBytes != rowBytes * h) return Result::Fail(spngError(SPNG_EINTERNAL));

  // Rows are decoded straight into their place in the DIB (bottom-up) and
  // converted there: no second copy of the image. A non-interlaced row is
  // converted while it is still in cache; interlaced rows are visited once
  // per pass, so they are converted after the last one.
  std::vector<std::uint8_t> dib(kHeaderSize + imageBytes);
  std::uint8_t* pixels = dib.data() + kHeaderSize;
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  rc = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
  // The chunks before the pixels have been read: is there transparency?
  spng_trns trns{};
  const bool hasAlpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                        ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                        (rc == 0 && spng_get_trns(ctx.get(), &trns) == 0);
  const auto convert = hasAlpha ? toDIBPixels : opaqueToDIBPixels;
  while (rc == 0) {
    spng_row_info info{};
    rc = spng_get_row_info(ctx.get(), &info);
    if (rc != 0) break;
    if (info.row_num >= h) {
      rc = SPNG_EINTERNAL;
      break;
    }
    std::uint8_t* row = pixels + (h - 1 - info.row_num) * rowBytes;
    rc = spng_decode_row(ctx.get(), row, rowBytes);
    if ((rc == 0 || rc == SPNG_EOI) && !interlaced) convert(row, w);
  }
  if (rc != SPNG_EOI) return Result::Fail(spngError(rc));
  if (interlaced) convert(pixels, w * h);
  writeHeader(dib.data(), ihdr.width, ihdr.height);
  return Result::Ok(std::move(dib));
}

}  // namespace

Result PNGToDIB(std::span<const std::uint8_t> png, std::uint64_t maxPixels) {
  try {
    return decode(png, maxPixels);
  } catch (const std::bad_alloc&) {
    return Result::Fail(spngError(SPNG_EMEM));
  }
}

}  // namespace clipfmt
