#pragma once
// The seven quality levels of the screen stream, index 0 best. A level
// fixes the JPEG quality, the largest picture width and the frame rate.

#include <array>

namespace adapt {

struct Entry {
  int q = 0;    // JPEG quality, 1 to 100
  int w = 0;    // largest width the picture is scaled to
  int fps = 0;  // frames per second
  friend bool operator==(const Entry&, const Entry&) = default;
};

inline constexpr int kLevels = 7;

inline constexpr std::array<Entry, kLevels> kLadder = {{
    {75, 1920, 20},
    {65, 1920, 20},
    {55, 1600, 16},
    {48, 1280, 12},
    {40, 1100, 10},
    {34, 960, 8},
    {28, 800, 6},
}};

// Any index from a viewer or the command line is brought into 0..6.
[[nodiscard]] constexpr int clamp(int index) {
  if (index < 0) return 0;
  if (index >= kLevels) return kLevels - 1;
  return index;
}

}  // namespace adapt
