#include "images.h"

#include <random>
#include <span>

#include "clipfmt/dropfiles.h"
#include "clipfmt/image.h"

namespace cliptest {
namespace {

void put32le(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void put32be(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

}  // namespace

std::string makeDIB(std::uint32_t w, std::uint32_t h, bool noise) {
  std::string dib(40 + std::size_t{w} * h * 4, '\0');
  put32le(dib, 0, 40);
  put32le(dib, 4, w);
  put32le(dib, 8, h);
  dib[12] = 1;
  dib[14] = 32;
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    const std::uint32_t v = noise ? static_cast<std::uint32_t>(rng()) : static_cast<std::uint32_t>(i * 2654435761u >> 8);
    put32le(dib, 40 + i * 4, v);
  }
  return dib;
}

std::string makePNG(std::uint32_t w, std::uint32_t h, bool noise) {
  const std::string dib = makeDIB(w, h, noise);
  const auto r = clipfmt::DIBToPNG({reinterpret_cast<const std::uint8_t*>(dib.data()), dib.size()});
  return std::string(r.bytes().begin(), r.bytes().end());
}

std::string pngDeclaring(std::uint32_t w, std::uint32_t h) {
  std::string png = makePNG(2, 2);
  put32be(png, 16, w);
  put32be(png, 20, h);
  std::uint32_t crc = 0xFFFFFFFF;  // over the IHDR's type and data, bytes 12 to 28
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<std::uint8_t>(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  put32be(png, 29, ~crc);
  return png;
}

std::string utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += {c, '\0'};
  return out;
}

std::string dropFiles(const std::vector<std::string>& paths) {
  auto block = clipfmt::BuildDropFiles(paths);
  return std::string(block.begin(), block.end());
}

}  // namespace cliptest
