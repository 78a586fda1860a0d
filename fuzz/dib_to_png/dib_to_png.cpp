// CF_DIB blocks from the clipboard to PNG. A block that converts must have
// a header the conversion accepts, and the PNG must decode to the same size;
// for plain uncompressed blocks every pixel is compared with the source.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "clipfmt/image.h"
#include "common/check.h"

namespace {

using fuzzing::check;

std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> dib(data, size);
  clipfmt::Result png = clipfmt::DIBToPNG(dib);
  if (!png.ok()) {
    check(png.bytes().empty(), "a failure carries no bytes");
    return 0;
  }
  check(size >= 40, "a converted block has a whole header");
  const std::uint32_t headerSize = get32(data);
  const std::int64_t width = static_cast<std::int32_t>(get32(data + 4));
  const std::int64_t rawHeight = static_cast<std::int32_t>(get32(data + 8));
  const std::int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  const unsigned bits = data[14] | data[15] << 8;
  const std::uint32_t compression = get32(data + 16);
  check(headerSize >= 40 && headerSize <= size, "header inside the block");
  check(width >= 1 && width <= clipfmt::kMaxSide && height >= 1 && height <= clipfmt::kMaxSide, "size within limits");
  check(bits == 24 || bits == 32, "24 or 32 bits");
  check(compression == 0 || compression == 3, "uncompressed or bit fields");

  clipfmt::Result back = clipfmt::PNGToDIB(png.bytes());
  check(back.ok(), "the PNG decodes");
  const std::vector<std::uint8_t>& out = back.bytes();
  check(get32(&out[4]) == width && get32(&out[8]) == height, "same size after the round trip");
  if (compression != 0) return 0;

  // Uncompressed: rows start after the header and the colour table, each
  // padded to four bytes; positive heights are stored bottom-up, as in the
  // result.
  const std::uint64_t offset = headerSize + 4 * std::uint64_t{get32(data + 32)};
  const std::uint64_t stride = (width * bits + 31) / 32 * 4;
  const std::size_t step = bits / 8;
  for (std::int64_t row = 0; row < height; ++row) {  // result rows, bottom first
    const std::int64_t source = rawHeight > 0 ? row : height - 1 - row;
    const std::uint8_t* in = data + offset + source * stride;
    const std::uint8_t* got = out.data() + 40 + row * width * 4;
    for (std::int64_t x = 0; x < width; ++x, in += step, got += 4) {
      check(got[0] == in[0] && got[1] == in[1] && got[2] == in[2] && got[3] == 255, "pixel kept, made opaque");
    }
  }
  return 0;
}
