/*
 * Unaligned little-endian 16- and 32-bit loads and stores built from single bytes, so the results
 * do not depend on the host's byte order or alignment.
 */
#pragma once
// Little-endian reads and writes for the clipboard block layouts; callers
// check the bounds first.

#include <cstdint>
#include <vector>

namespace clipfmt::le {

// The bytes are promoted to int before the shift, so the high byte survives until the cast.
inline std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Unlike put16, this grows the vector instead of writing into space that is already there.
inline void append16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace clipfmt::le
