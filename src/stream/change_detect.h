// Finds what changed between the current frame and the frame last reported,
// as one bounding rectangle on a grid of 64 × 64 pixel tiles. Works on plain
// byte arrays (4 bytes a pixel, rows top-down, no padding) so it is the same
// code on every platform.
#pragma once

#include "base/rect.h"

#include <cstdint>
#include <vector>

namespace host {

inline constexpr int tileSize = 64;

// The outcome of one grab: the changed area relative to the grabbed
// rectangle, or all zeros with `changed` false when nothing is to be sent.
struct change {
  rect r;
  bool changed = false;
};

// Compares `buf` with `prev` and brings `prev` level with `buf` inside the
// reported rectangle. An empty `prev` (no frame reported yet) or `force`
// reports the whole w × h area and copies all of `buf`.
[[nodiscard]] change detectChange(const uint8_t* buf, std::vector<uint8_t>& prev, int w, int h, bool force);

// True when every 997th pixel of the w × h frame has blue, green and red 0.
[[nodiscard]] bool isBlank(const uint8_t* buf, int w, int h);

}  // namespace host
