// The reference screen (bench/data/desk-1080p.png) and libspng on its own,
// the anchors the clipboard image benchmarks are measured against.
#pragma once

#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace bench_support {

struct spngFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using spngContext = std::unique_ptr<spng_ctx, spngFree>;

struct referencePicture {
  std::vector<std::uint8_t> file;    // the PNG as it is on disk
  std::vector<std::uint8_t> pixels;  // decoded, top-down, in the asked format
  std::uint32_t width = 0, height = 0;
};

// The reference screen decoded to SPNG_FMT_RGB8 or SPNG_FMT_RGBA8; the
// program ends when it cannot be read.
inline referencePicture loadReferencePicture(spng_format format) {
  referencePicture p;
  const std::string path = std::string(VELMORA_BENCH_DATA) + "/desk-1080p.png";
  std::ifstream in(path, std::ios::binary);
  p.file.assign(std::istreambuf_iterator<char>(in), {});
  spngContext ctx(spng_ctx_new(0));
  spng_set_png_buffer(ctx.get(), p.file.data(), p.file.size());
  spng_ihdr ihdr{};
  std::size_t size = 0;
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0 || spng_decoded_image_size(ctx.get(), format, &size) != 0) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  p.pixels.resize(size);
  if (spng_decode_image(ctx.get(), p.pixels.data(), size, format, SPNG_DECODE_TRNS) != 0) {
    std::fprintf(stderr, "cannot decode %s\n", path.c_str());
    std::exit(1);
  }
  p.width = ihdr.width;
  p.height = ihdr.height;
  return p;
}

// libspng encoding ready RGB pixels to a PNG in memory: its size, 0 on failure.
inline std::size_t spngEncodeRGB(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) {
  spngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx.get(), &ihdr);
  if (spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) return 0;
  std::size_t size = 0;
  int err = 0;
  std::free(spng_get_png_buffer(ctx.get(), &size, &err));
  return err ? 0 : size;
}

// libspng decoding a PNG to RGBA into a fresh buffer; empty on failure.
inline std::vector<std::uint8_t> spngDecodeRGBA(std::span<const std::uint8_t> png) {
  spngContext ctx(spng_ctx_new(0));
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  std::size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return {};
  std::vector<std::uint8_t> out(size);
  if (spng_decode_image(ctx.get(), out.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) return {};
  return out;
}

}  // namespace bench_support
