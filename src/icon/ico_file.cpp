#include "icon/ico_file.h"

#include <cstddef>

namespace icon {

namespace {

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Rows of the mask are padded to whole 32-bit words.
std::size_t maskRowBytes(int size) { return (static_cast<std::size_t>(size) + 31) / 32 * 4; }

std::size_t imageBytes(int size) {
  auto s = static_cast<std::size_t>(size);
  return 40 + s * s * 4 + maskRowBytes(size) * s;
}

void putImage(std::vector<std::uint8_t>& out, int size, State st) {
  std::vector<std::uint8_t> px = Render(size, st);
  auto s = static_cast<std::size_t>(size);
  // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, static_cast<std::uint32_t>(size) * 2);
  put16(out, 1);   // planes
  put16(out, 32);  // bits per pixel
  put32(out, 0);   // BI_RGB
  put32(out, static_cast<std::uint32_t>(imageBytes(size) - 40));
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  // Rows bottom-up, pixels as rendered (blue, green, red, alpha).
  for (std::size_t row = s; row-- > 0;) {
    const auto* line = px.data() + row * s * 4;
    out.insert(out.end(), line, line + s * 4);
  }
  for (std::size_t row = s; row-- > 0;) {
    std::vector<std::uint8_t> bits(maskRowBytes(size), 0);
    for (std::size_t col = 0; col < s; ++col) {
      if (px[(row * s + col) * 4 + 3] == 0) bits[col / 8] |= static_cast<std::uint8_t>(0x80 >> (col % 8));
    }
    out.insert(out.end(), bits.begin(), bits.end());
  }
}

}  // namespace

std::vector<std::uint8_t> ICOFile(std::span<const int> sizes, State st) {
  if (sizes.empty() || sizes.size() > 0xFFFF) return {};
  for (int size : sizes) {
    if (size < 1 || size > 256) return {};
  }
  std::vector<std::uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon, not a cursor
  put16(out, static_cast<unsigned>(sizes.size()));
  std::size_t offset = 6 + 16 * sizes.size();
  for (int size : sizes) {
    std::uint8_t edge = size == 256 ? 0 : static_cast<std::uint8_t>(size);  // 0 stands for 256
    out.push_back(edge);
    out.push_back(edge);
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(imageBytes(size)));
    put32(out, static_cast<std::uint32_t>(offset));
    offset += imageBytes(size);
  }
  for (int size : sizes) putImage(out, size, st);
  return out;
}

}  // namespace icon
