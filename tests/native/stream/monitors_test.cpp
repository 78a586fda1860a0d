// Monitor list, capture rectangle selection and cursor names.
#include "stream/cursor_name.h"
#include "stream/monitors.h"
#include "support/test_desktop.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using testing_support::testDesktop;
using testing_support::testScreen;

// monitor has a rect base, so the rectangle is assigned through that base and Primary is set;
// every other member keeps its default value.
monitor mon(rect r, bool primary) {
  monitor m;
  static_cast<rect&>(m) = r;
  m.Primary = primary;
  return m;
}

// The monitors go in primary first but come back ordered by left edge, so the one at x = -1920
// leads and the one at the origin is second and primary. Rectangles are corner pairs, so {-1920,
// 0, 0, 1080} is 1920 wide.
TEST(Monitors, TwoMonitorsSortedWithThePrimarySecond) {
  testDesktop desk({{0, 0, 1920, 1080}, {-1920, 0, 0, 1080}});
  const auto list = listMonitors(desk.screen);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], mon({-1920, 0, 0, 1080}, false));
  EXPECT_EQ(list[1], mon({0, 0, 1920, 1080}, true));
  EXPECT_EQ(primaryIndex(list), 1);

  struct selection {
    int index;
    rect expected;
  };
  // resolveRect maps every negative index to the virtual screen spanning both monitors, an index
  // in range to that entry, and any index past the end, even 1 << 30, to the primary.
  for (selection s :
       {selection{-1, {-1920, 0, 1920, 1080}},  // any negative: the virtual screen
        selection{-7, {-1920, 0, 1920, 1080}}, selection{0, {-1920, 0, 0, 1080}}, selection{1, {0, 0, 1920, 1080}},
        selection{2, {0, 0, 1920, 1080}},  // beyond the list: the primary
        selection{1 << 30, {0, 0, 1920, 1080}}}) {
    SCOPED_TRACE(s.index);
    EXPECT_EQ(resolveRect(desk.screen, list, s.index), s.expected);
  }
}

// The two monitors at x = 1920 are ordered by top, 0 before 1080. No monitor starts at the origin,
// so none is primary; primaryIndex then falls back to 0, and an index past the end resolves to the
// first entry.
TEST(Monitors, SortsByLeftThenTopAndFindsNoPrimaryOffOrigin) {
  testDesktop desk({{1920, 1080, 3840, 2160}, {1920, 0, 3840, 1080}, {100, 0, 1920, 1080}});
  const auto list = listMonitors(desk.screen);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(static_cast<const rect&>(list[0]), (rect{100, 0, 1920, 1080}));
  EXPECT_EQ(static_cast<const rect&>(list[1]), (rect{1920, 0, 3840, 1080}));
  EXPECT_EQ(static_cast<const rect&>(list[2]), (rect{1920, 1080, 3840, 2160}));
  for (const monitor& m : list) EXPECT_FALSE(m.Primary);
  EXPECT_EQ(primaryIndex(list), 0);
  EXPECT_EQ(resolveRect(desk.screen, list, 9), (rect{100, 0, 1920, 1080}));
}

// With an empty enumeration, listMonitors falls back to one primary monitor at the origin, sized
// by the two overridden metrics, here 1366 by 768.
TEST(Monitors, NoneListedGivesThePrimaryScreen) {
  testDesktop desk({{0, 0, 1366, 768}});
  desk.screen.setMonitors({});
  desk.screen.overrideMetric(0, 1366);
  desk.screen.overrideMetric(1, 768);
  const auto list = listMonitors(desk.screen);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], mon({0, 0, 1366, 768}, true));
}

// Comparison is element by element in list order, so a swap, a cleared Primary flag, one changed
// edge or a different length each count as different.
TEST(Monitors, SameMonitorsComparesEveryFieldInOrder) {
  const std::vector<monitor> base = {mon({-1920, 0, 0, 1080}, false), mon({0, 0, 1920, 1080}, true)};
  auto primaryMoved = base;
  primaryMoved[1].Primary = false;
  auto resized = base;
  resized[1].y1 = 1200;
  const std::vector<monitor> swapped = {base[1], base[0]};
  const std::vector<monitor> shorter = {base[0]};
  EXPECT_TRUE(sameMonitors(base, base));
  EXPECT_FALSE(sameMonitors(base, primaryMoved));
  EXPECT_FALSE(sameMonitors(base, resized));
  EXPECT_FALSE(sameMonitors(base, swapped));
  EXPECT_FALSE(sameMonitors(base, shorter));
  EXPECT_FALSE(sameMonitors(base, {}));
}

// The virtual rectangle is the union of both monitors: left -1280 from the second, right and
// bottom from the first, top 0. screenSize matches the monitor at the origin, 2560 by 1440, not
// the union's 3840 width.
TEST(Monitors, VirtualRectAndScreenSizeFromMetrics) {
  testDesktop desk({{0, 0, 2560, 1440}, {-1280, 200, 0, 1224}});
  EXPECT_EQ(virtualRect(desk.screen), (rect{-1280, 0, 2560, 1440}));
  EXPECT_EQ(screenSize(desk.screen).w, 2560);
  EXPECT_EQ(screenSize(desk.screen).h, 1440);
}

// An unknown handle or a false first cursor-state field gives "default". A zero second field gives
// "none" even with a known handle, while 3 still names it. One desktop serves all cases, so each
// setCursor replaces the last.
TEST(CursorName, NamesFromTheTable) {
  struct cursorCase {
    cursorState state;
    const char* expected;
  };
  const cursorCase cases[] = {
      {{true, 1, testScreen::handleOf(32512)}, "default"},
      {{true, 1, testScreen::handleOf(32513)}, "text"},
      {{true, 1, testScreen::handleOf(32516)}, "default"},
      {{true, 1, testScreen::handleOf(32642)}, "nwse-resize"},
      {{true, 1, testScreen::handleOf(32648)}, "not-allowed"},
      {{true, 1, testScreen::handleOf(32649)}, "pointer"},
      {{true, 3, testScreen::handleOf(32651)}, "help"},
      {{true, 0, testScreen::handleOf(32513)}, "none"},
      {{true, 1, 0xBEEF}, "default"},
      {{false, 1, testScreen::handleOf(32513)}, "default"},
  };
  testDesktop desk;
  for (const cursorCase& c : cases) {
    SCOPED_TRACE(c.expected);
    desk.screen.setCursor(c.state);
    EXPECT_EQ(cursorName(desk.screen), c.expected);
  }
}

}  // namespace
}  // namespace host
