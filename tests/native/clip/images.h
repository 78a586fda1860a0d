// Clipboard contents for the tests, made with the production conversions:
// a DIB from pixels, its PNG, a PNG whose header declares another size,
// text and file lists as Windows holds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cliptest {

// A 32-bit bottom-up DIB of w x h whose pixel (x, y) has the given colour
// pattern; noise when `noise` is set (PNG hardly compresses it).
std::string makeDIB(std::uint32_t w, std::uint32_t h, bool noise = false);
// The PNG of makeDIB(w, h, noise).
std::string makePNG(std::uint32_t w, std::uint32_t h, bool noise = false);
// A small valid PNG with its IHDR rewritten to declare w x h (CRC fixed):
// only a decoder that reads the pixels notices.
std::string pngDeclaring(std::uint32_t w, std::uint32_t h);
// A genuine, complete black-and-white PNG (1 bit a pixel, all black): a
// large one is a few KB that decode to 4 bytes a pixel.
std::string oneBitPNG(std::uint32_t w, std::uint32_t h);

// The PNG format's number on the test clipboard.
inline constexpr std::uint32_t kPNG = 0xC100;
// UTF-16LE of an ASCII text, without terminator.
std::string utf16(std::string_view ascii);
// The CF_HDROP block that names the paths.
std::string dropFiles(const std::vector<std::string>& paths);

}  // namespace cliptest
