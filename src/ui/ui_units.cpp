/*
 * Converts device-independent layout values into whole pixels for the custom-drawn windows.
 * scale() gives the factor, and every box, font height and rounded-rectangle helper rounds through
 * roundDip. shapeBox and textBox round differently, so the same box can land a pixel apart.
 * lparamXY unpacks a mouse message's packed coordinates.
 */
#include "ui/ui_units.h"

#include <algorithm>
#include <cmath>

namespace host {

int roundDip(double v) {
  return static_cast<int>(std::round(v));  // std::round takes halves away from zero
}

double scale(int dpi) { return dpi / 96.0; }

// Worked example at sc 1.5 for x 0.5, w 1.0: shapeBox gives x round(0.75)=1 and w round(1.5)=2, so
// its right edge is 3, while textBox rounds the right edge directly to round(2.25)=2.
pixelBox shapeBox(double x, double y, double w, double h, double sc) {
  return {roundDip(x * sc), roundDip(y * sc), roundDip(w * sc), roundDip(h * sc)};
}

pixelEdges textBox(double x, double y, double w, double h, double sc) {
  return {roundDip(x * sc), roundDip(y * sc), roundDip((x + w) * sc), roundDip((y + h) * sc)};
}

point lparamXY(std::intptr_t lParam) {
  // Going through uint16_t and then int16_t keeps the sign, so a low word of 0xFFFF becomes -1
  // rather than 65535.
  auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(lParam & 0xFFFF));
  auto high = static_cast<std::int16_t>(static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF));
  return {low, high};
}

fontHeights fontPixels(double sc) {
  auto px = [sc](double size) { return roundDip(size * sc); };
  return {px(12), px(13), px(13), px(17), px(32), px(22), px(11)};
}

roundedPieces roundedRect(int x, int y, int w, int h, int r) {
  roundedPieces out;
  if (w <= 0 || h <= 0) return out;
  // The radius never exceeds half of either side: w 10, h 4, r 5 gives r 2. A clamped radius of 0
  // (for example w 1) falls back to one plain rectangle.
  r = std::min({r, w / 2, h / 2});
  if (r <= 0) {
    out.count = 1;
    out.rects[0] = {x, y, w, h};
    return out;
  }
  out.count = 6;
  out.radius = r;
  // The two rectangles overlap in a cross that leaves out only the four r x r corners, which the
  // 2r x 2r corner ellipses fill.
  out.rects[0] = {x + r, y, w - 2 * r, h};
  out.rects[1] = {x, y + r, w, h - 2 * r};
  int d = 2 * r;
  out.corners[0] = {x, y, d, d};
  out.corners[1] = {x + w - d, y, d, d};
  out.corners[2] = {x, y + h - d, d, d};
  out.corners[3] = {x + w - d, y + h - d, d, d};
  return out;
}

}  // namespace host
