#include "images.h"

#include <zlib.h>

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
    const std::uint32_t v =
        noise ? static_cast<std::uint32_t>(rng()) : static_cast<std::uint32_t>(i * 2654435761u >> 8);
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

std::string oneBitPNG(std::uint32_t w, std::uint32_t h) {
  const std::size_t row = 1 + (std::size_t{w} + 7) / 8;  // filter byte, then the bits
  const std::string raw(row * h, '\0');
  uLongf packed = compressBound(static_cast<uLong>(raw.size()));
  std::string idat(packed, '\0');
  compress2(reinterpret_cast<Bytef*>(idat.data()), &packed, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  idat.resize(packed);

  std::string png = "\x89PNG\r\n\x1a\n";
  auto chunk = [&](const char* type, const std::string& data) {
    std::string c(4, '\0');
    put32be(c, 0, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    std::string crc(4, '\0');
    put32be(crc, 0,
            static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    png += c + body + crc;
  };
  std::string ihdr(13, '\0');
  put32be(ihdr, 0, w);
  put32be(ihdr, 4, h);
  ihdr[8] = 1;  // bit depth; colour type 0 (grey), deflate, no filter choice, no interlace
  chunk("IHDR", ihdr);
  chunk("IDAT", idat);
  chunk("IEND", "");
  return png;
}

}  // namespace cliptest
