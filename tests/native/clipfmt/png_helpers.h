#pragma once
// Test-side PNG and DIB builders: PNGs of any colour type through libspng's
// encoder, PNG decoding to RGBA for checking, and DIB blocks from fields.

#include <cstdint>
#include <string>
#include <vector>

namespace testpng {

using Bytes = std::vector<std::uint8_t>;

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t colorType = 6;  // spng_color_type
  std::uint8_t bitDepth = 8;
  bool interlaced = false;
  Bytes pixels{};                       // rows top-down in the PNG's own layout (16-bit samples in host order)
  std::vector<std::uint8_t> palette{};  // r, g, b per entry
  std::vector<std::uint8_t> alphas{};   // tRNS for a palette
  int transparentGray = -1;             // tRNS for gray
};

// Empty on an encoder error.
Bytes encode(const Image& image);

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t colorType = 0;
  bool hasTransparency = false;
  Bytes rgba;  // rows top-down
  std::string error;
};
Decoded decode(const Bytes& png);

struct DIBFields {
  std::uint32_t headerSize = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> masks{};  // written right after the header
};
// Header, masks, colorsUsed * 4 bytes of colour table, then the rows.
Bytes makeDIB(const DIBFields& f, const Bytes& rows);

}  // namespace testpng
