#pragma once
// Header of the binary screen-frame message (tag 1): where one JPEG piece
// goes in the scaled picture the viewer assembles.

#include <cstddef>
#include <cstdint>
#include <span>

#include "proto/binary.h"

namespace proto {

inline constexpr std::size_t kFrameHeaderSize = 13;

// Writes the tag and the six numbers as the low 16 bits of each value,
// little-endian: full width, full height, x, y, piece width, piece height.
void PutFrameHeader(std::span<std::uint8_t, kFrameHeaderSize> out, int fullWidth, int fullHeight, int x, int y,
                    int width, int height);

}  // namespace proto
