// Change detection of the grabber: which tiles a change lands in, the
// first and forced grabs, and the black-screen sampling.
#include "stream/capturer.h"
#include "support/test_desktop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace host {
namespace {

using testing_support::bgrx;
using testing_support::testDesktop;

// A pixel, in the screen's own coordinates, to be lit white after the first grab.
struct point {
  int x, y;
};

// One detection case: the screen size, the pixels lit after the first grab, and the change the
// second grab must report.
struct changeCase {
  const char* name;
  int w, h;
  std::vector<point> lit;
  change expected;
};

TEST(ChangeDetection, ReportsTheBoundingBoxOfChangedTiles) {
  // Changes come out as whole 64-pixel tiles cut at the screen's edge: (65, 3) lies in tile
  // 64..128 by 0..64; on 1366 × 768 the last tile starts at 21 × 64 = 1344 and 11 × 64 = 704 and
  // is cut to 1366 and 768; (700, 500) lies in 640..704 by 448..512, which with (10, 10) spans
  // 0..704 by 0..512.
  const changeCase cases[] = {
      {"one pixel", 1920, 1080, {{65, 3}}, {{64, 0, 128, 64}, true}},
      {"last partial tile", 1366, 768, {{1365, 767}}, {{1344, 704, 1366, 768}, true}},
      {"two far changes", 1920, 1080, {{10, 10}, {700, 500}}, {{0, 0, 704, 512}, true}},
      {"one band, three rows", 1920, 1080, {{700, 50}, {10, 10}, {1919, 63}}, {{0, 0, 1920, 64}, true}},
      {"nothing", 1920, 1080, {}, {{0, 0, 0, 0}, false}},
  };
  for (const changeCase& c : cases) {
    SCOPED_TRACE(c.name);
    testDesktop desk({{0, 0, c.w, c.h}});
    desk.screen.fill({0, 0, c.w, c.h}, bgrx(30, 60, 90));
    auto grabber = newCapturer(desk.screen, {0, 0, c.w, c.h});
    ASSERT_TRUE(grabber);
    // The first grab reports the whole area as changed, before anything has been lit.
    const change first = grabber->grab(false);
    EXPECT_EQ(first.r, (rect{0, 0, c.w, c.h}));
    EXPECT_TRUE(first.changed);

    for (point p : c.lit) desk.screen.fill({p.x, p.y, p.x + 1, p.y + 1}, bgrx(255, 255, 255));
    const change found = grabber->grab(false);
    EXPECT_EQ(found.r, c.expected.r);
    EXPECT_EQ(found.changed, c.expected.changed);
    // Reported or not, the previous frame now matches the screen ...
    ASSERT_EQ(grabber->prev.size(), size_t(c.w) * c.h * 4);
    EXPECT_EQ(std::memcmp(grabber->prev.data(), grabber->buf, grabber->prev.size()), 0);
    // ... so an immediate second grab finds nothing.
    const change again = grabber->grab(false);
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.r, rect{});
  }
}

TEST(ChangeDetection, ForceReportsTheWholeAreaOfAnUnchangedScreen) {
  testDesktop desk({{-1920, 0, 0, 1080}, {0, 0, 1920, 1080}});
  auto grabber = newCapturer(desk.screen, {-1920, 0, 0, 1080});
  ASSERT_TRUE(grabber);
  EXPECT_TRUE(grabber->grab(false).changed);
  EXPECT_FALSE(grabber->grab(false).changed);
  const change forced = grabber->grab(true);
  EXPECT_TRUE(forced.changed);
  // The reported rectangle is relative to the grabber's own area: x -1920..0 on the virtual screen
  // comes out as 0..1920.
  EXPECT_EQ(forced.r, (rect{0, 0, 1920, 1080}));
}

TEST(ChangeDetection, GrabberSeesItsOwnRectangleOfTheVirtualScreen) {
  testDesktop desk({{-1920, 0, 0, 1080}, {0, 0, 1920, 1080}});
  desk.screen.fill({-1900, 100, -1899, 101}, bgrx(1, 2, 3));
  auto grabber = newCapturer(desk.screen, {-1920, 0, 0, 1080});
  ASSERT_TRUE(grabber);
  (void)grabber->grab(false);
  uint32_t pixel;
  // Virtual x -1900 is x 20 inside an area starting at -1920, and row 100 of a 1920-wide buffer of
  // four bytes per pixel.
  std::memcpy(&pixel, grabber->buf + (100 * 1920 + 20) * 4, 4);
  EXPECT_EQ(pixel, bgrx(1, 2, 3));
  // Changes on the other monitor are not this grabber's business.
  desk.screen.fill({10, 10, 20, 20}, bgrx(9, 9, 9));
  EXPECT_FALSE(grabber->grab(false).changed);
}

TEST(ChangeDetection, NoGrabberForAnEmptyRectangle) {
  testDesktop desk;
  // A zero width, and a right edge left of the left edge, both give no grabber.
  EXPECT_FALSE(newCapturer(desk.screen, {0, 0, 0, 1080}));
  EXPECT_FALSE(newCapturer(desk.screen, {10, 10, 5, 20}));
}

TEST(BlankScreen, SamplesEvery997thPixelIgnoringTheFourthByte) {
  struct blankCase {
    const char* name;
    size_t pixel;    // pixel index to set, or none
    int byte;        // which of its four bytes
    bool allFourth;  // set the fourth byte of every pixel
    bool expected;
  };
  // Marks a case that sets no single pixel.
  constexpr size_t none = ~size_t(0);
  // Samples are pixels 0, 997, 1994 and so on: pixels 1 and 996 fall between them and go unseen,
  // while 0, 997, 9970 (10 × 997) and 101 694 (102 × 997) are samples; the fourth byte is ignored
  // even when set in every pixel.
  const blankCase cases[] = {
      {"all zero", none, 0, false, true},           {"fourth byte everywhere", none, 0, true, true},
      {"pixel between samples", 1, 2, false, true}, {"pixel 996", 996, 0, false, true},
      {"blue of pixel 0", 0, 0, false, false},      {"green of pixel 997", 997, 1, false, false},
      {"red of pixel 9970", 9970, 2, false, false}, {"last sample", 102 * 997, 2, false, false},
  };
  const int w = 320, h = 320;  // 102 400 pixels: the last sample is pixel 101 694
  for (const blankCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame(size_t(w) * h * 4, 0);
    if (c.allFourth)
      for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 0xFF;
    if (c.pixel != none) frame[c.pixel * 4 + size_t(c.byte)] = 1;
    EXPECT_EQ(isBlank(frame.data(), w, h), c.expected);
  }
}

TEST(BlankScreen, GrabberReportsABlackCapture) {
  // The desktop is not painted, so the grab reads all-zero pixels and counts as blank.
  testDesktop desk({{0, 0, 800, 600}});
  auto grabber = newCapturer(desk.screen, {0, 0, 800, 600});
  (void)grabber->grab(false);
  EXPECT_TRUE(grabber->blank());
  // Pixel 0 is the first sample, so one non-zero byte in it ends the blank report.
  desk.screen.fill({0, 0, 1, 1}, bgrx(0, 0, 1));
  (void)grabber->grab(false);
  EXPECT_FALSE(grabber->blank());
}

}  // namespace
}  // namespace host
