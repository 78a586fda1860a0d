#include <gtest/gtest.h>

#include <cstdint>

#include "ui/ui_theme.h"
#include "ui/ui_units.h"

namespace host {
namespace {

TEST(Units, RoundsHalvesAwayFromZero) {
  struct Row {
    double v;
    int want;
  };
  for (Row r : {Row{2.5, 3}, Row{-2.5, -3}, Row{2.49, 2}, Row{0.5, 1}, Row{-0.5, -1}, Row{6.25, 6}, Row{3.75, 4}}) {
    EXPECT_EQ(roundDip(r.v), r.want) << r.v;
  }
}

TEST(Units, TextRoundsEdgesShapesRoundOriginAndSize) {
  // x = 2, w = 3 DIP at scale 1.25: text spans pixels 3..6, a shape 3..7.
  pixelEdges text = textBox(2, 2, 3, 3, 1.25);
  EXPECT_EQ(text.left, 3);
  EXPECT_EQ(text.right, 6);
  pixelBox shape = shapeBox(2, 2, 3, 3, 1.25);
  EXPECT_EQ(shape.x, 3);
  EXPECT_EQ(shape.x + shape.w, 7);
  EXPECT_EQ(scale(120), 1.25);
}

TEST(Units, FontPixelHeights) {
  EXPECT_EQ(fontPixels(scale(96)), (fontHeights{12, 13, 13, 17, 32, 22, 11}));
  EXPECT_EQ(fontPixels(scale(120)), (fontHeights{15, 16, 16, 21, 40, 28, 14}));
  EXPECT_EQ(fontPixels(scale(144)).tiny, 17);  // 16.5 rounds up
}

TEST(Units, LparamCoordinatesAreSigned16Bit) {
  EXPECT_EQ(lparamXY(0x00C80064), (point{100, 200}));
  EXPECT_EQ(lparamXY(0xFFFEFFFF), (point{-1, -2}));
  // bits above 32 (a 64-bit LPARAM) are not part of the position
  EXPECT_EQ(lparamXY(static_cast<std::intptr_t>(0x7FFF00000005LL)), (point{5, 0}));
}

TEST(Units, RoundedRectClampsRadius) {
  roundedPieces plain = roundedRect(0, 0, 10, 10, 0);
  EXPECT_EQ(plain.count, 1);
  EXPECT_EQ(plain.rects[0], (pixelBox{0, 0, 10, 10}));

  EXPECT_EQ(roundedRect(0, 0, 0, 10, 3).count, 0);
  EXPECT_EQ(roundedRect(0, 0, 10, -1, 3).count, 0);

  // radius larger than half the height: clamped to 6 / 2 = 3
  roundedPieces pill = roundedRect(10, 20, 40, 6, 12);
  ASSERT_EQ(pill.count, 6);
  EXPECT_EQ(pill.radius, 3);
  EXPECT_EQ(pill.rects[0], (pixelBox{13, 20, 34, 6}));
  EXPECT_EQ(pill.rects[1], (pixelBox{10, 23, 40, 0}));
  EXPECT_EQ(pill.corners[3], (pixelBox{44, 20, 6, 6}));
}

TEST(Units, CardAtNinetySixDpi) {
  // The card face is inset one pixel on every side with radius 11.
  double sc = scale(96);
  pixelBox outer = shapeBox(16, 76, 328, 72, sc);
  roundedPieces face = roundedRect(outer.x + 1, outer.y + 1, outer.w - 2, outer.h - 2, roundDip(12 * sc) - 1);
  EXPECT_EQ(face.radius, 11);
  EXPECT_EQ(face.rects[1], (pixelBox{17, 88, 326, 48}));
  // the shadow, one DIP lower, ends one pixel below the outline
  pixelBox shadow = shapeBox(16, 77, 328, 72, sc);
  EXPECT_EQ(shadow.y + shadow.h, outer.y + outer.h + 1);
}

TEST(Colors, MixTruncatesAndKeepsAlpha) {
  color track = lightTheme.switchOff;  // 203, 213, 225
  color mixed = mixColor(track, white, 0.12);
  // 255*0.12 + 203*0.88 = 209.24, 213 -> 218.04, 225 -> 228.6
  EXPECT_EQ(mixed, (color{209, 218, 228, 255}));
  EXPECT_EQ(mixColor(color{0, 0, 0, 40}, white, 0.5), (color{127, 127, 127, 40}));
}

TEST(Colors, Conversions) {
  color c{0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(c.argb(), 0x44112233u);
  EXPECT_EQ(c.ref(), 0x332211u);
  EXPECT_EQ(rgb(1, 2, 3).a, 255);
  EXPECT_FALSE(lightTheme.dark);
  EXPECT_TRUE(darkTheme.dark);
  EXPECT_EQ(darkTheme.shadow, (color{0, 0, 0, 40}));
}

}  // namespace
}  // namespace host
