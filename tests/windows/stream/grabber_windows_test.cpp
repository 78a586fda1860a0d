// The real GDI grabber, monitor list and cursor under the test display: a
// window painted in a known colour at a known place must show up in the
// grabbed pixels and in the changed rectangle.
#include "stream/capturer.h"
#include "stream/cursor_name.h"
#include "stream/monitors.h"
#include "stream/encoder.h"
#include "stream/screen_source_windows.h"
#include "support/test_window_windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace host {
namespace {

using testing_support::testWindow;

// Each test reaches the real screen source through screen_.
class WindowsScreen : public ::testing::Test {
 protected:
  screenSource& screen_ = windowsScreen();
};

// The buffer holds g.w pixels per row, four bytes each; in an offset capturer g.w is 960, so (40,
// 60) sits at byte (60 × 960 + 40) × 4. The top byte is masked off, so only the three colour bytes
// are compared.
uint32_t pixelAt(const capturer& g, int x, int y) {
  uint32_t p;
  std::memcpy(&p, g.buf + (size_t(y) * g.w + x) * 4, 4);
  return p & 0x00FFFFFF;
}

// COLORREF keeps red in its low byte while grabbed pixels keep blue there, so the bytes are
// swapped: RGB(200, 40, 90) becomes 0xC8285A.
constexpr uint32_t bgrxOf(COLORREF c) { return uint32_t(GetBValue(c)) | GetGValue(c) << 8 | GetRValue(c) << 16; }

TEST_F(WindowsScreen, MonitorListIsTheTestDisplay) {
  const auto list = listMonitors(screen_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(static_cast<const rect&>(list[0]), (rect{0, 0, 1920, 1080}));
  EXPECT_TRUE(list[0].Primary);
  EXPECT_EQ(screenSize(screen_).w, 1920);
  EXPECT_EQ(screenSize(screen_).h, 1080);
  EXPECT_EQ(virtualRect(screen_), (rect{0, 0, 1920, 1080}));
}

TEST_F(WindowsScreen, GrabberSeesAPaintedWindowAndItsChange) {
  const COLORREF first = RGB(200, 40, 90), second = RGB(20, 160, 230);
  testWindow window(300, 200, 256, 128, first);
  // Both ways of copying the screen are checked against the same window.
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "GetDIBits fallback" : "DIB section");
    // Repainting first makes the second pass start from the first colour, just as the first pass
    // does.
    window.repaint(first);
    const rect screen{0, 0, 1920, 1080};
    capturer g(screen, openGdiCopy(screen, fallback));
    const change full = g.grab(false);
    EXPECT_EQ(full.r, screen);
    EXPECT_EQ(pixelAt(g, 300, 200), bgrxOf(first));
    // (555, 327) is the window's last pixel, 300 + 256 − 1 and 200 + 128 − 1; the two points after
    // it lie one pixel past its left and bottom edges.
    EXPECT_EQ(pixelAt(g, 555, 327), bgrxOf(first));
    EXPECT_NE(pixelAt(g, 299, 200), bgrxOf(first));
    EXPECT_NE(pixelAt(g, 300, 328), bgrxOf(first));
    EXPECT_FALSE(g.blank());
    // A second grab with nothing painted in between must report no change.
    EXPECT_FALSE(g.grab(false).changed);

    window.repaint(second);
    const change c = g.grab(false);
    EXPECT_TRUE(c.changed);
    // x 300..555 lies in tile columns 4..8, y 200..327 in tile rows 3..5.
    EXPECT_EQ(c.r, (rect{256, 192, 576, 384}));
    EXPECT_EQ(pixelAt(g, 300, 200), bgrxOf(second));
    EXPECT_EQ(pixelAt(g, 555, 327), bgrxOf(second));
    frameEncoder encoder;
    auto message = encoder.encode(g.frame(), c.r, 1920, 75);
    EXPECT_GT(message.size(), 13u);
    EXPECT_EQ(message[0], 1);
  }
  // Setting VELMORA_LINGER_MS keeps the window up for that many milliseconds so the display can be
  // looked at.
  if (const char* linger = std::getenv("VELMORA_LINGER_MS")) testWindow::pump(DWORD(std::atoi(linger)));
}

TEST_F(WindowsScreen, GrabberOfAnOffsetRectangle) {
  const COLORREF colour = RGB(10, 220, 30);
  testWindow window(1000, 600, 100, 100, colour);
  // The capturer's origin is (960, 540), so the window at (1000, 600) shows at (40, 60), its last
  // pixel (1099, 699) at (139, 159), and (140, 160) is already outside it.
  auto g = newCapturer(screen_, {960, 540, 1920, 1080});
  ASSERT_TRUE(g);
  (void)g->grab(false);
  EXPECT_EQ(pixelAt(*g, 40, 60), bgrxOf(colour));
  EXPECT_EQ(pixelAt(*g, 139, 159), bgrxOf(colour));
  EXPECT_NE(pixelAt(*g, 140, 160), bgrxOf(colour));
}

TEST_F(WindowsScreen, CursorNameComesFromTheTable) {
  const std::set<std::string> names = {"default",     "text",      "wait",      "crosshair", "nwse-resize",
                                       "nesw-resize", "ew-resize", "ns-resize", "move",      "not-allowed",
                                       "pointer",     "progress",  "help",      "none"};
  // Whatever the pointer is over at start, the name must be one of the table's.
  EXPECT_TRUE(names.count(cursorName(screen_))) << cursorName(screen_);
  // Over a window whose class cursor is the text beam, the beam is shown.
  testWindow window(700, 300, 200, 200, RGB(250, 250, 250), IDC_IBEAM);
  // (800, 400) lies inside the window, which spans 700 to 899 across and 300 to 499 down.
  SetCursorPos(800, 400);
  SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
  testWindow::pump(300);
  EXPECT_EQ(cursorName(screen_), "text");
}

}  // namespace
}  // namespace host
