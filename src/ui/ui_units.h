// Device-independent units of the custom-drawn windows: one DIP is 1/96
// inch; the scale factor is DPI / 96. Shapes scale origin and size
// separately, text boxes scale their edges, so a shape and a text box given
// the same DIP box can differ by a pixel: that is intended and keeps text
// from shifting with the size of its box. Platform-free.
#pragma once

#include <cstdint>

namespace host {

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3).
[[nodiscard]] int roundDip(double v);

[[nodiscard]] double scale(int dpi);

struct pixelBox {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const pixelBox&, const pixelBox&) = default;
};

// A filled shape: origin and size rounded separately.
[[nodiscard]] pixelBox shapeBox(double x, double y, double w, double h, double sc);

struct pixelEdges {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const pixelEdges&, const pixelEdges&) = default;
};

// A text box: each edge rounded.
[[nodiscard]] pixelEdges textBox(double x, double y, double w, double h, double sc);

// The low and high 16 bits of a mouse message's lParam, each signed.
struct point {
  int x = 0, y = 0;
  friend bool operator==(const point&, const point&) = default;
};
[[nodiscard]] point lparamXY(std::intptr_t lParam);

// Pixel heights of the seven interface fonts at a scale factor.
struct fontHeights {
  int small, body, bold, title, big, huge, tiny;
  friend bool operator==(const fontHeights&, const fontHeights&) = default;
};
[[nodiscard]] fontHeights fontPixels(double sc);

// Pieces of a filled rounded rectangle in pixels: two overlapping
// rectangles and four corner ellipses, or one plain rectangle when the
// clamped radius is 0. Empty when the box is empty.
struct roundedPieces {
  int count = 0;        // 0, 1 (plain rectangle) or 6
  pixelBox rects[2];    // cross of the rectangle
  pixelBox corners[4];  // 2r x 2r ellipse boxes
  int radius = 0;       // after clamping
};
[[nodiscard]] roundedPieces roundedRect(int x, int y, int w, int h, int r);

}  // namespace host
