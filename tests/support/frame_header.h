// The 13-byte header of a frame message as tests read it back.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace testing_support {

struct frameHeader {
  int tag, tw, th, x, y, sw, sh;
  bool operator==(const frameHeader&) const = default;
};

// Tag, whole picture, piece origin and piece size (little-endian 16 bits).
inline frameHeader headerOf(std::string_view m) {
  auto byte = [&](size_t at) { return int(static_cast<unsigned char>(m[at])); };
  auto u16 = [&](size_t at) { return byte(at) | byte(at + 1) << 8; };
  return {byte(0), u16(1), u16(3), u16(5), u16(7), u16(9), u16(11)};
}

inline std::ostream& operator<<(std::ostream& out, const frameHeader& h) {
  return out << "{" << h.tag << " " << h.tw << "x" << h.th << " at " << h.x << "," << h.y << " " << h.sw << "x" << h.sh
             << "}";
}

}  // namespace testing_support
