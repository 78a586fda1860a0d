#pragma once
// Clipboard images: the CF_DIB block to and from PNG, and the registered
// "PNG" format's block cut down to a clean PNG file. Pure functions, safe to
// call from any thread; hostile input yields an error, never a crash.

#include <cstdint>
#include <span>

#include "clipfmt/result.h"

namespace clipfmt {

// Largest width and height either conversion accepts.
inline constexpr int kMaxSide = 16384;

// The data cut after the CRC of its last "IEND" chunk (a view, no copy);
// unchanged when there is no complete end chunk.
[[nodiscard]] std::span<const std::uint8_t> TrimPNG(std::span<const std::uint8_t> data);

// A 24- or 32-bit uncompressed (or plain BI_BITFIELDS) DIB to an opaque PNG.
[[nodiscard]] Result DIBToPNG(std::span<const std::uint8_t> dib);

// Any PNG to a 32-bit bottom-up DIB with a 40-byte header, transparency
// composited over white. An image of more than maxPixels pixels is refused
// from its header, before its pixels are allocated.
[[nodiscard]] Result PNGToDIB(std::span<const std::uint8_t> png,
                              std::uint64_t maxPixels = std::uint64_t{kMaxSide} * kMaxSide);

}  // namespace clipfmt
