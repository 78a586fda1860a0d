#include <algorithm>
#include <cstddef>
#include <cstdint>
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

std::uint8_t overWhite(unsigned v, unsigned a) {
  return static_cast<std::uint8_t>((v * a + 255 * (255 - a)) / 255);
}

// RGBA straight alpha to blue, green, red, 255 over white.
void toDIBPixels(std::uint8_t* p, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const unsigned r = p[0], g = p[1], b = p[2], a = p[3];
    if (a == 255) {
      p[0] = static_cast<std::uint8_t>(b);
      p[2] = static_cast<std::uint8_t>(r);
    } else {
      p[0] = overWhite(b, a);
      p[1] = overWhite(g, a);
      p[2] = overWhite(r, a);
      p[3] = 255;
    }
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

bool isSizeError(int rc) { return rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT; }

Result decode(std::span<const std::uint8_t> png) {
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
  if (ihdr.width < 1 || ihdr.height < 1 || ihdr.width > kMaxSide || ihdr.height > kMaxSide) {
    return Result::Fail(errors::kPNGSize);
  }

  const std::size_t w = ihdr.width, h = ihdr.height;
  const std::size_t rowBytes = w * 4;
  std::size_t imageBytes = 0;
  rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &imageBytes);
  if (rc != 0) return Result::Fail(spngError(rc));
  if (imageBytes != rowBytes * h) return Result::Fail(spngError(SPNG_EINTERNAL));

  // Decoded straight into the DIB's pixel area (rows top-down), then turned
  // around and converted in place: no second copy of the image.
  std::vector<std::uint8_t> dib(kHeaderSize + imageBytes);
  rc = spng_decode_image(ctx.get(), dib.data() + kHeaderSize, imageBytes, SPNG_FMT_RGBA8,
                         SPNG_DECODE_TRNS);
  if (rc != 0) return Result::Fail(spngError(rc));
  ctx.reset();

  writeHeader(dib.data(), ihdr.width, ihdr.height);
  std::uint8_t* pixels = dib.data() + kHeaderSize;
  for (std::size_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels + top * rowBytes, pixels + (top + 1) * rowBytes,
                     pixels + bottom * rowBytes);
  }
  toDIBPixels(pixels, w * h);
  return Result::Ok(std::move(dib));
}

}  // namespace

Result PNGToDIB(std::span<const std::uint8_t> png) {
  try {
    return decode(png);
  } catch (const std::bad_alloc&) {
    return Result::Fail(spngError(SPNG_EMEM));
  }
}

}  // namespace clipfmt
