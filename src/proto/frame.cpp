/*
 * Fills the thirteen-byte frame header: the tag, then six 16-bit little-endian fields at offsets
 * 1, 3, 5, 7, 9 and 11.
 */
#include "proto/frame.h"

#include "proto/le.h"

namespace proto {

void PutFrameHeader(std::span<std::uint8_t, kFrameHeaderSize> out, int fullWidth, int fullHeight, int x, int y,
                    int width, int height) {
  out[0] = kFrameTag;
  const int fields[] = {fullWidth, fullHeight, x, y, width, height};
  std::uint8_t* p = out.data() + 1;
  for (int v : fields) {
    // A value outside 0..65535 keeps only its low 16 bits; 70000 is written as 4464.
    le::put16(p, static_cast<std::uint16_t>(v));
    p += 2;
  }
}

}  // namespace proto
