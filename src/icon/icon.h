#pragma once
// Status icon pixels drawn in code: a blue rounded tile with a white monitor
// and a round badge in the lower-right corner coloured by connection state.
// Pure functions; the host turns the pixels into Windows icons.

#include <cstdint>
#include <vector>

namespace icon {

// The connection state the badge shows; the host maps its own state onto
// this one.
enum class State {
  offline,  // not connected
  waiting,  // waiting for a viewer
  asking,   // a request is being asked
  viewing,  // a viewer is attached
};

struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// Badge colour of a state.
[[nodiscard]] Color StateColor(State st);

// size x size pixels, rows top-down, bytes blue, green, red, alpha with
// straight alpha (a 32-bit top-down DIB). Empty for a size below 1.
[[nodiscard]] std::vector<std::uint8_t> Render(int size, State st);

// Signed distances in unit coordinates, negative inside.
[[nodiscard]] double roundRect(double px, double py, double cx, double cy, double hx, double hy, double r);
[[nodiscard]] double circle(double px, double py, double cx, double cy, double radius);

[[nodiscard]] double clamp(double v, double lo, double hi);

}  // namespace icon
