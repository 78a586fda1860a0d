// Clipboard and viewer PNGs: the registered "PNG" block cut with TrimPNG,
// and any bytes decoded to a DIB. A decoded DIB must agree with its own
// header, be opaque, and survive DIB -> PNG -> DIB unchanged. The memory cap
// in `flags` makes any allocation beyond what a file of this size can
// honestly need a finding. Chunk checksums are put right before decoding,
// so that mutations reach the decoder instead of stopping at the CRC check.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "clipfmt/image.h"
#include "common/check.h"

namespace {

using fuzzing::check;

std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The cut as documented: after the CRC of the last "IEND", when the data
// holds the whole of it; otherwise nothing is cut.
void checkTrim(std::span<const std::uint8_t> data) {
  const std::span<const std::uint8_t> cut = clipfmt::TrimPNG(data);
  check(cut.data() == data.data(), "TrimPNG returns a view from the start of its input");
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const std::size_t last = text.rfind("IEND");
  const std::size_t want = last != std::string_view::npos && last + 8 <= data.size() ? last + 8 : data.size();
  check(cut.size() == want, "TrimPNG cuts after the last complete end chunk");
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::vector<std::uint8_t> withGoodCRCs(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> png(data.begin(), data.end());
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint64_t length = be32(&png[at]);
    if (at + 12 + length > png.size()) break;
    const std::uint32_t crc = crc32(&png[at + 4], 4 + length);
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return png;
}

void checkDIB(const std::vector<std::uint8_t>& dib) {
  check(dib.size() >= 44, "a DIB holds its header and a pixel");
  const std::uint32_t w = get32(&dib[4]), h = get32(&dib[8]);
  check(get32(&dib[0]) == 40 && dib[14] == 32 && dib[15] == 0 && get32(&dib[16]) == 0,
        "40-byte header, 32 bits, uncompressed");
  check(w >= 1 && h >= 1 && w <= clipfmt::kMaxSide && h <= clipfmt::kMaxSide, "size within limits");
  check(dib.size() == 40 + std::size_t{w} * h * 4, "size matches the header");
  check(get32(&dib[20]) == w * h * 4, "image size field");
  for (std::size_t i = 40 + 3; i < dib.size(); i += 4) check(dib[i] == 255, "every pixel opaque");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  checkTrim(input);

  clipfmt::Result result = clipfmt::PNGToDIB(withGoodCRCs(input));
  if (!result.ok()) {
    check(result.bytes().empty(), "a failure carries no bytes");
    return 0;
  }
  const std::vector<std::uint8_t>& dib = result.bytes();
  checkDIB(dib);

  // An opaque DIB loses nothing on its way through PNG.
  clipfmt::Result png = clipfmt::DIBToPNG(dib);
  check(png.ok(), "a decoded DIB encodes");
  clipfmt::Result back = clipfmt::PNGToDIB(png.bytes());
  check(back.ok() && back.bytes() == dib, "DIB -> PNG -> DIB keeps every byte");
  return 0;
}
