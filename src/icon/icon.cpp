#include "icon/icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace icon {

namespace {

constexpr Color kTile{37, 99, 235};
constexpr Color kWhite{255, 255, 255};

struct Layer {
  bool round;  // circle when false
  double cx, cy;
  double hx, hy;       // half sizes; hx is the radius of a circle
  double r;            // corner radius
  const Color* color;  // nullptr: the state colour
};

constexpr std::array<Layer, 7> kLayers = {{
    {true, 0.5, 0.5, 0.5, 0.5, 0.22, &kTile},      // tile
    {true, 0.5, 0.4, 0.31, 0.21, 0.06, &kWhite},   // monitor frame
    {true, 0.5, 0.4, 0.25, 0.15, 0.03, &kTile},    // screen
    {true, 0.5, 0.67, 0.05, 0.05, 0.01, &kWhite},  // stand neck
    {true, 0.5, 0.73, 0.16, 0.03, 0.02, &kWhite},  // stand base
    {false, 0.74, 0.74, 0.21, 0.0, 0.0, &kWhite},  // badge ring
    {false, 0.74, 0.74, 0.15, 0.0, 0.0, nullptr},  // badge dot
}};

std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(v * 255 + 0.5); }

}  // namespace

Color StateColor(State st) {
  switch (st) {
    case State::offline: break;
    case State::waiting: return {34, 197, 94};
    case State::asking: return {245, 158, 11};
    case State::viewing: return {59, 130, 246};
  }
  return {239, 68, 68};
}

double clamp(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

double roundRect(double px, double py, double cx, double cy, double hx, double hy, double r) {
  const double qx = std::abs(px - cx) - (hx - r);
  const double qy = std::abs(py - cy) - (hy - r);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

double circle(double px, double py, double cx, double cy, double radius) {
  return std::hypot(px - cx, py - cy) - radius;
}

std::vector<std::uint8_t> Render(int size, State st) {
  if (size < 1) return {};
  const auto n = static_cast<std::size_t>(size);
  std::vector<std::uint8_t> out(n * n * 4);
  const Color badge = StateColor(st);
  const double p = 1.0 / size;
  for (std::size_t i = 0; i < n; ++i) {
    const double y = (static_cast<double>(i) + 0.5) / size;
    for (std::size_t j = 0; j < n; ++j) {
      const double x = (static_cast<double>(j) + 0.5) / size;
      double alpha = 0, cr = 0, cg = 0, cb = 0;  // premultiplied
      for (const Layer& l : kLayers) {
        const double d = l.round ? roundRect(x, y, l.cx, l.cy, l.hx, l.hy, l.r) : circle(x, y, l.cx, l.cy, l.hx);
        const double a = clamp(0.5 - d / p, 0, 1);
        if (a <= 0) continue;
        const Color& c = l.color ? *l.color : badge;
        alpha = a + alpha * (1 - a);
        cr = c.r / 255.0 * a + cr * (1 - a);
        cg = c.g / 255.0 * a + cg * (1 - a);
        cb = c.b / 255.0 * a + cb * (1 - a);
      }
      if (alpha <= 0) continue;
      std::uint8_t* px = out.data() + (i * n + j) * 4;
      px[0] = toByte(cb / alpha);
      px[1] = toByte(cg / alpha);
      px[2] = toByte(cr / alpha);
      px[3] = toByte(alpha);
    }
  }
  return out;
}

}  // namespace icon
