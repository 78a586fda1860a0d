/*
 * Test-side PNG and DIB tooling: encode drives libspng's encoder from an Image, decode turns any
 * PNG into 8-bit RGBA, and makeDIB lays out a DIB header and rows byte by byte. Each libspng call
 * runs on a context owned by Ctx, so every early return frees it. encode reports any failure as
 * empty bytes, while decode puts libspng's message into Decoded::error and leaves the size fields
 * at zero.
 */
#include "png_helpers.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace testpng {

namespace {

struct Free {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, Free>;

// Little-endian: v = 0x12345678 puts 78 56 34 12 at b[at]..b[at+3]; b must already hold at+4
// bytes.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

Bytes encode(const Image& image) {
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  // Encoding to a buffer is what lets spng_get_png_buffer return the finished file afterwards.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = image.bitDepth;
  ihdr.color_type = image.colorType;
  ihdr.interlace_method = image.interlaced ? 1 : 0;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return {};
  if (!image.palette.empty()) {
    spng_plte plte{};
    // Palette bytes are r, g, b triples, so size/3 entries are written.
    plte.n_entries = static_cast<std::uint32_t>(image.palette.size() / 3);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      plte.entries[i] = {image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2], 0};
    }
    if (spng_set_plte(ctx.get(), &plte) != 0) return {};
  }
  // A tRNS chunk is set only when palette alphas are given or transparentGray is 0 or more; -1
  // means none.
  if (!image.alphas.empty() || image.transparentGray >= 0) {
    spng_trns trns{};
    trns.n_type3_entries = static_cast<std::uint32_t>(image.alphas.size());
    for (std::size_t i = 0; i < image.alphas.size(); ++i) trns.type3_alpha[i] = image.alphas[i];
    trns.gray = static_cast<std::uint16_t>(image.transparentGray);
    if (spng_set_trns(ctx.get(), &trns) != 0) return {};
  }
  // SPNG_FMT_PNG takes the pixels as already laid out in the PNG's own format; the finalize flag
  // completes the file.
  if (spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
    return {};
  }
  std::size_t len = 0;
  int err = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &len, &err);
  if (!buf) return {};
  // The buffer is allocated by libspng; it is copied out and then released with std::free.
  Bytes out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
  std::free(buf);
  return out;
}

Decoded decode(const Bytes& png) {
  Decoded d;
  Ctx ctx(spng_ctx_new(0));
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  int rc = spng_get_ihdr(ctx.get(), &ihdr);
  std::size_t size = 0;
  // Each step runs only if the previous one returned 0, so the first error code is the one
  // reported.
  if (rc == 0) rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  if (rc == 0) {
    d.rgba.resize(size);
    // SPNG_DECODE_TRNS turns tRNS into alpha, so a transparent gray value or palette entry decodes
    // with alpha 0.
    rc = spng_decode_image(ctx.get(), d.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  }
  if (rc != 0) {
    d.error = spng_strerror(rc);
    return d;
  }
  spng_trns trns{};
  // This records whether a tRNS chunk exists, not whether the colour type carries alpha.
  d.hasTransparency = spng_get_trns(ctx.get(), &trns) == 0;
  d.width = ihdr.width;
  d.height = ihdr.height;
  d.colorType = ihdr.color_type;
  return d;
}

// Fields are written at fixed offsets into a zeroed header: size 0, width 4, height 8, planes 12,
// bit count 14, compression 16, colours used 32, so headerSize must be at least 36.
Bytes makeDIB(const DIBFields& f, const Bytes& rows) {
  Bytes b(f.headerSize, 0);
  put32(b, 0, f.headerSize);
  put32(b, 4, static_cast<std::uint32_t>(f.width));
  put32(b, 8, static_cast<std::uint32_t>(f.height));
  b[12] = 1;
  b[14] = static_cast<std::uint8_t>(f.bitCount);
  b[15] = static_cast<std::uint8_t>(f.bitCount >> 8);
  put32(b, 16, f.compression);
  put32(b, 32, f.colorsUsed);
  for (std::uint32_t m : f.masks) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, m);
  }
  // Each colour-table entry is 4 bytes of 0xEE: colorsUsed = 2 adds 8 bytes before the rows, which
  // are appended exactly as given.
  b.resize(b.size() + 4 * std::size_t{f.colorsUsed}, 0xEE);
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

}  // namespace testpng
