#include "icon/icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Pixel = std::array<std::uint8_t, 4>;  // blue, green, red, alpha

Pixel at(const std::vector<std::uint8_t>& px, int size, int row, int col) {
  const auto* p = px.data() + (static_cast<std::size_t>(row) * size + col) * 4;
  return {p[0], p[1], p[2], p[3]};
}

Pixel opaque(icon::Color c) { return {c.b, c.g, c.r, 255}; }

TEST(StateColor, EveryState) {
  const std::vector<std::pair<icon::State, icon::Color>> cases = {
      {icon::State::offline, {239, 68, 68}},
      {icon::State::waiting, {34, 197, 94}},
      {icon::State::asking, {245, 158, 11}},
      {icon::State::viewing, {59, 130, 246}},
  };
  for (auto [st, want] : cases) EXPECT_EQ(icon::StateColor(st), want) << static_cast<int>(st);
}

TEST(Distance, RoundRectAndCircle) {
  // Inside on an axis, on a straight edge, outside a rounded corner.
  EXPECT_DOUBLE_EQ(icon::roundRect(0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.22), -0.5);
  EXPECT_NEAR(icon::roundRect(0.5, 0.0, 0.5, 0.5, 0.5, 0.5, 0.22), 0.0, 1e-12);
  // The corner's centre is (0.22, 0.22); (0, 0) is 0.22 * sqrt(2) from it.
  EXPECT_NEAR(icon::roundRect(0.0, 0.0, 0.5, 0.5, 0.5, 0.5, 0.22), 0.22 * std::sqrt(2.0) - 0.22, 1e-12);
  EXPECT_DOUBLE_EQ(icon::circle(0.74, 0.74, 0.74, 0.74, 0.21), -0.21);
  EXPECT_NEAR(icon::circle(0.74 + 0.3, 0.74 + 0.4, 0.74, 0.74, 0.15), 0.35, 1e-12);
  EXPECT_EQ(icon::clamp(-0.5, 0, 1), 0);
  EXPECT_EQ(icon::clamp(1.5, 0, 1), 1);
  EXPECT_EQ(icon::clamp(0.25, 0, 1), 0.25);
}

TEST(Render, SizeAndEmptyForNonPositiveSizes) {
  EXPECT_EQ(icon::Render(16, icon::State::waiting).size(), 16u * 16 * 4);
  EXPECT_EQ(icon::Render(1, icon::State::waiting).size(), 4u);
  EXPECT_TRUE(icon::Render(0, icon::State::waiting).empty());
  EXPECT_TRUE(icon::Render(-5, icon::State::waiting).empty());
}

TEST(Render, CornerScreenAndBadgeAtSeveralSizes) {
  const Pixel tile = opaque({37, 99, 235});
  for (int size : {16, 32, 50}) {
    for (icon::State st : {icon::State::offline, icon::State::waiting, icon::State::asking, icon::State::viewing}) {
      const auto px = icon::Render(size, st);
      EXPECT_EQ(at(px, size, 0, 0), (Pixel{0, 0, 0, 0})) << size;
      EXPECT_EQ(at(px, size, int(0.4 * size), int(0.5 * size)), tile) << size;
      const int b = int(0.74 * size);
      EXPECT_EQ(at(px, size, b, b), opaque(icon::StateColor(st))) << size << " state " << static_cast<int>(st);
    }
  }
  EXPECT_EQ(at(icon::Render(32, icon::State::waiting), 32, 23, 23), (Pixel{94, 197, 34, 255}));
}

TEST(Render, EdgePixelGetsHalfCoverage) {
  // Column 24 at size 50 crosses the top edge of the screen at row 12.
  const auto px = icon::Render(50, icon::State::waiting);
  EXPECT_EQ(at(px, 50, 11, 24), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(at(px, 50, 12, 24), (Pixel{245, 177, 146, 255}));
  EXPECT_EQ(at(px, 50, 13, 24), (Pixel{235, 99, 37, 255}));
}

TEST(Render, AntialiasedRimHasPartialAlphaAndStraightColour) {
  // Along the tile's top edge at size 64 the pixel centres sit half a pixel
  // inside, so alpha is full; between the corner and the edge the rounded
  // corner leaves partial alpha with the tile colour un-premultiplied.
  const auto px = icon::Render(64, icon::State::waiting);
  bool sawPartial = false;
  for (int col = 0; col < 64; ++col) {
    const Pixel p = at(px, 64, 0, col);
    if (p[3] == 0) {
      EXPECT_EQ(p, (Pixel{0, 0, 0, 0}));
    } else {
      EXPECT_EQ(p[0], 235) << col;
      EXPECT_EQ(p[1], 99) << col;
      EXPECT_EQ(p[2], 37) << col;
      sawPartial |= p[3] < 255;
    }
  }
  EXPECT_TRUE(sawPartial);
}

}  // namespace
