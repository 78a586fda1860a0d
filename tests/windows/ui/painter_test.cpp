// The painter on a memory bitmap: what each drawing call puts into pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "ui/ui_theme.h"
#include "ui/ui_toolkit_windows.h"

namespace uitest {
namespace {

// A 400 x 200 top-down DIB filled with the light background.
class canvas {
 public:
  canvas() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    host::color bg = host::lightTheme.bg;
    for (int i = 0; i < width * height; ++i) bits_[i] = rgb(bg);
  }
  ~canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  std::uint32_t at(int x, int y) const {
    GdiFlush();
    return bits_[y * width + x] & 0xFFFFFF;
  }
  static std::uint32_t rgb(host::color c) { return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }
  static constexpr int width = 400, height = 200;

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::uint32_t* bits_ = nullptr;
};

const host::theme& th = host::lightTheme;

TEST(Painter, CardHasAOnePixelOutlineAndAShadowRowBelow) {
  canvas c;
  host::fontSet fonts = host::newFonts(1.0);
  {
    host::painter p(c.dc(), th, fonts, 1.0);
    ASSERT_TRUE(p.g) << "GDI+ runs under Wine";
    p.card(16, 76, 328, 72);
    EXPECT_EQ(p.brushes.size(), 3u) << "one brush per colour: shadow, border, card";
    p.close();
  }
  EXPECT_EQ(c.at(180, 76), canvas::rgb(th.border));
  EXPECT_EQ(c.at(180, 77), canvas::rgb(th.card));
  EXPECT_EQ(c.at(16, 110), canvas::rgb(th.border));
  EXPECT_EQ(c.at(17, 110), canvas::rgb(th.card));
  EXPECT_EQ(c.at(342, 110), canvas::rgb(th.card));
  EXPECT_EQ(c.at(343, 110), canvas::rgb(th.border));
  EXPECT_EQ(c.at(180, 147), canvas::rgb(th.border));
  // The shadow (black, alpha 14) darkens the background one row lower.
  std::uint32_t shadow = c.at(180, 148);
  EXPECT_NE(shadow, canvas::rgb(th.bg));
  EXPECT_LT(shadow & 0xFF, th.bg.b);
  EXPECT_EQ(c.at(180, 149), canvas::rgb(th.bg));
}

TEST(Painter, EmptyShapesAndTextDrawNothing) {
  canvas c;
  host::fontSet fonts = host::newFonts(1.0);
  HGDIOBJ fontBefore = GetCurrentObject(c.dc(), OBJ_FONT);
  {
    host::painter p(c.dc(), th, fonts, 1.0);
    p.rectI(10, 10, 0, 20, th.danger);
    p.rectI(10, 10, 20, -1, th.danger);
    p.rrectI(10, 10, 0, 0, 5, th.danger);
    p.text("", fonts.bold, th.danger, host::textLeft, 0, 0, 100, 100);
    p.close();
  }
  EXPECT_EQ(c.at(10, 10), canvas::rgb(th.bg));
  EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_FONT), fontBefore) << "an empty text leaves the DC alone";
}

TEST(Painter, SwitchKnobAndPressedButtonOffset) {
  canvas c;
  host::fontSet fonts = host::newFonts(1.0);
  {
    host::painter p(c.dc(), th, fonts, 1.0);
    p.toggle(4, false, 10, 10);  // knob centre x 22
    p.toggle(4, true, 100, 10);  // knob centre x 127
    p.hover = 7;
    p.pressed = 7;
    p.button(7, "", host::buttonPrimary, true, 200, 50, 100, 40);
    ASSERT_EQ(p.hot.size(), 1u);
    EXPECT_EQ(p.hot[0].y, 50) << "the hot spot stays at the unshifted position";
    p.close();
  }
  EXPECT_EQ(c.at(22, 22), canvas::rgb(host::white));
  EXPECT_EQ(c.at(40, 22), canvas::rgb(th.switchOff));
  EXPECT_EQ(c.at(127, 22), canvas::rgb(host::white));
  EXPECT_EQ(c.at(110, 22), canvas::rgb(th.accent));
  // Held under the pointer: the hovered face, one DIP lower.
  EXPECT_EQ(c.at(250, 50), canvas::rgb(th.bg));
  EXPECT_EQ(c.at(250, 51), canvas::rgb(th.accentHover));
  EXPECT_EQ(c.at(250, 90), canvas::rgb(th.accentHover));
}

// A rounded shape is its straight pieces and four corner ellipses, which
// overlap: in a see-through colour the overlaps come out denser (the ends
// of the administrator badge's pill), in an opaque one they cannot show.
TEST(Painter, RoundedShapesArePaintedPieceByPiece) {
  struct shape {
    int x, y, w, h, r;
    int probeX, probeY;    // inside, where pieces overlap
    int singleX, singleY;  // inside one piece only
  };
  const shape shapes[] = {
      {20, 20, 80, 26, 13, 33, 33, 60, 33},     // pill: the end circles (coinciding) on the bar
      {150, 20, 92, 30, 10, 162, 32, 196, 22},  // button: two corner circles on both bars
      {20, 100, 92, 60, 10, 24, 112, 66, 105},  // taller: a corner circle on the side bar
  };
  const host::color tint = host::withAlpha(host::successGreen, 40);
  for (const shape& s : shapes) {
    SCOPED_TRACE(s.w);
    for (const host::color col : {tint, host::successGreen}) {
      canvas c;
      host::fontSet fonts = host::newFonts(1.0);
      {
        host::painter p(c.dc(), th, fonts, 1.0);
        p.rrectI(s.x, s.y, s.w, s.h, s.r, col);
        p.close();
      }
      const std::uint32_t middle = c.at(s.singleX, s.singleY);
      const std::uint32_t overlap = c.at(s.probeX, s.probeY);
      const std::uint32_t mirrored = c.at(s.x + s.w - 1 - (s.probeX - s.x), s.probeY);
      EXPECT_NE(middle, canvas::rgb(th.bg)) << "the shape is drawn";
      if (col.a == 255) {
        EXPECT_EQ(overlap, middle);
        EXPECT_EQ(mirrored, middle);
      } else {
        // Red falls from the light background towards the green with every layer.
        EXPECT_LT(overlap >> 16, middle >> 16) << "overlap at " << s.probeX << "," << s.probeY;
        EXPECT_LT(mirrored >> 16, middle >> 16) << "mirrored overlap";
      }
      EXPECT_EQ(c.at(s.x, s.y), canvas::rgb(th.bg)) << "the corner stays round";
    }
  }
}

}  // namespace
}  // namespace uitest

TEST(Fonts, ReplacingTheSetFreesTheOldFonts) {
  host::fontSet fonts = host::newFonts(1.0);
  const HFONT old = fonts.body.get();
  ASSERT_EQ(GetObjectType(old), DWORD{OBJ_FONT});
  fonts = host::newFonts(2.0);
  EXPECT_EQ(GetObjectType(fonts.body.get()), DWORD{OBJ_FONT});
  EXPECT_EQ(GetObjectType(old), 0u) << "the old font is deleted";
}
