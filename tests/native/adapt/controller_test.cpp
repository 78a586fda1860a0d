/*
 * Tests the adaptive quality controller: a seven-entry ladder indexed 0 to 6, where a run of slow
 * writes moves one level down the ladder, a very slow write moves two, and a long run of fast
 * writes moves one level back up. A fixed mode freezes the index. Observe, Move, SetAuto and
 * SetFixed all restart the run counters.
 */
#include "adapt/controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(Ladder, EntriesAndClamp) {
  EXPECT_EQ(adapt::kLadder[0], (adapt::Entry{75, 1920, 20}));
  EXPECT_EQ(adapt::kLadder[3], (adapt::Entry{48, 1280, 12}));
  EXPECT_EQ(adapt::kLadder[6], (adapt::Entry{28, 800, 6}));
  // clamp pins any index into 0..6, so -3 gives 0 and 9 gives 6.
  const std::vector<std::pair<int, int>> cases = {{-3, 0}, {-1, 0}, {0, 0}, {4, 4}, {6, 6}, {7, 6}, {9, 6}};
  for (auto [in, want] : cases) EXPECT_EQ(adapt::clamp(in), want) << in;
}

TEST(Controller, NewClampsStartsAutomaticWithEmptyRuns) {
  auto c = adapt::New(9);
  EXPECT_EQ(c.Index(), 6);
  EXPECT_TRUE(c.Auto());
  EXPECT_EQ(c.Slow(), 0);
  EXPECT_EQ(c.Fast(), 0);
  EXPECT_EQ(adapt::New(-2).Index(), 0);
  // Level() returns the ladder entry at the current index, here kLadder[1].
  EXPECT_EQ(adapt::New(1).Level(), (adapt::Entry{65, 1920, 20}));
}

// Per level: the largest write that is not slow and the smallest that is
// not fast, i.e. the "slow above" and "fast below" columns of the ladder.
struct Bounds {
  int index;
  nanoseconds slowAbove;
  nanoseconds fastBelow;
};

// Each row gives, per level, the longest write that is still not slow and the shortest write that
// is still not fast. Durations one nanosecond beyond these bounds are what the two strictness
// tests probe.
const std::vector<Bounds> kBounds = {
    {0, milliseconds(120), milliseconds(25)},        {1, milliseconds(120), milliseconds(25)},
    {2, milliseconds(125), nanoseconds(31'250'000)}, {3, nanoseconds(166'666'666), milliseconds(40)},
    {4, milliseconds(200), milliseconds(40)},        {5, milliseconds(250), milliseconds(40)},
    {6, nanoseconds(333'333'332), milliseconds(40)},
};

TEST(Observe, SlowLimitIsStrictOnEveryLevel) {
  for (const auto& b : kBounds) {
    auto c = adapt::New(b.index);
    EXPECT_FALSE(c.Observe(b.slowAbove));
    // A write of exactly the limit leaves the slow run at 0, so the comparison is strictly
    // greater-than.
    EXPECT_FALSE(c.Observe(b.slowAbove)) << "a write of exactly the limit is not slow, index " << b.index;
    EXPECT_EQ(c.Slow(), 0);
    EXPECT_FALSE(c.Observe(b.slowAbove + nanoseconds(1)));
    EXPECT_EQ(c.Slow(), 1);
    // The second slow write in a row moves one level. At index 6 there is no level left, so
    // Observe reports no change, yet both counters still reset.
    EXPECT_EQ(c.Observe(b.slowAbove + nanoseconds(1)), b.index < 6) << b.index;
    EXPECT_EQ(c.Index(), adapt::clamp(b.index + 1));
    EXPECT_EQ(c.Slow(), 0);
    EXPECT_EQ(c.Fast(), 0);
  }
}

TEST(Observe, FastBoundIsStrictOnEveryLevel) {
  for (const auto& b : kBounds) {
    auto c = adapt::New(b.index);
    // Writes of exactly fastBelow are not fast: a hundred of them leave the fast run at 0.
    for (int i = 0; i < 100; ++i) ASSERT_FALSE(c.Observe(b.fastBelow)) << b.index;
    EXPECT_EQ(c.Fast(), 0);
    for (int i = 1; i < 60; ++i) {
      ASSERT_FALSE(c.Observe(b.fastBelow - nanoseconds(1))) << b.index;
      ASSERT_EQ(c.Fast(), i);
    }
    // The sixtieth consecutive fast write moves one level toward index 0 and reports a change,
    // except at index 0 itself.
    EXPECT_EQ(c.Observe(b.fastBelow - nanoseconds(1)), b.index > 0) << b.index;
    EXPECT_EQ(c.Index(), adapt::clamp(b.index - 1));
    EXPECT_EQ(c.Fast(), 0);
  }
}

// A run of writes from a starting index: which calls report a change and
// where the index ends.
struct WriteRun {
  const char* name;
  int start;
  std::vector<nanoseconds> writes;
  std::vector<bool> changed;
  int end;
};

TEST(Observe, Runs) {
  const auto ms = [](int v) { return nanoseconds(milliseconds(v)); };
  // In these rows, 500 ms is the most a write may take without being very slow. A write above it
  // moves two levels at once, clamped at 6, without waiting for a second slow write.
  const std::vector<WriteRun> runs = {
      {"two slow writes move one level", 0, {ms(121), ms(130)}, {false, true}, 1},
      {"a normal write breaks the slow run", 0, {ms(121), ms(60), ms(121)}, {false, false, false}, 0},
      {"a fast write breaks the slow run", 0, {ms(121), ms(10), ms(121)}, {false, false, false}, 0},
      {"three slow writes: one move, then a new run", 0, {ms(121), ms(121), ms(121)}, {false, true, false}, 1},
      {"very slow write moves two levels", 2, {ms(501)}, {true}, 4},
      {"exactly 500 ms is slow but not very slow", 2, {ms(500)}, {false}, 2},
      {"very slow write clamps at the end", 5, {ms(600)}, {true}, 6},
      {"very slow write at the end changes nothing", 6, {ms(600)}, {false}, 6},
      {"two slow writes at the end change nothing", 6, {ms(400), ms(400)}, {false, false}, 6},
      {"at 12 fps 40 ms is not fast, 39 ms is", 3, {ms(40), ms(39)}, {false, false}, 3},
  };
  for (const auto& r : runs) {
    auto c = adapt::New(r.start);
    std::vector<bool> changed;
    for (auto d : r.writes) changed.push_back(c.Observe(d));
    EXPECT_EQ(changed, r.changed) << r.name;
    EXPECT_EQ(c.Index(), r.end) << r.name;
  }
}

TEST(Observe, RunCountersFollowEachWrite) {
  auto c = adapt::New(3);
  // At index 3, 40 ms is neither above the slow limit nor below the fast bound, so neither counter
  // moves.
  EXPECT_FALSE(c.Observe(milliseconds(40)));  // neither slow nor fast at 12 fps
  EXPECT_EQ(c.Fast(), 0);
  EXPECT_FALSE(c.Observe(milliseconds(39)));
  EXPECT_EQ(c.Fast(), 1);
  // A slow write ends the fast run, so Fast drops from 1 to 0 as Slow becomes 1.
  EXPECT_FALSE(c.Observe(milliseconds(170)));
  EXPECT_EQ(c.Slow(), 1);
  EXPECT_EQ(c.Fast(), 0);
}

TEST(Observe, SixtyFastWritesAtTheTopChangeNothing) {
  auto c = adapt::New(0);
  for (int i = 0; i < 60; ++i) ASSERT_FALSE(c.Observe(milliseconds(1)));
  EXPECT_EQ(c.Index(), 0);
  EXPECT_EQ(c.Fast(), 0);  // the move at the end still restarted the run
}

TEST(Observe, FixedModeIgnoresEveryWrite) {
  auto c = adapt::New(2);
  // SetFixed sets the index directly and turns automatic mode off. After that, every write is
  // ignored, whatever its duration.
  c.SetFixed(4);
  for (auto d : {milliseconds(900), milliseconds(900), milliseconds(200), milliseconds(200), milliseconds(1)}) {
    EXPECT_FALSE(c.Observe(d));
  }
  EXPECT_EQ(c.Index(), 4);
  EXPECT_FALSE(c.Auto());
  EXPECT_EQ(c.Slow(), 0);
  EXPECT_EQ(c.Fast(), 0);
}

TEST(Controller, ModeChangesKeepOrSetTheIndexAndRestartRuns) {
  auto c = adapt::New(1);
  EXPECT_FALSE(c.Observe(milliseconds(121)));
  ASSERT_EQ(c.Slow(), 1);
  // SetAuto restarts the runs even when the mode does not change, and keeps the current index.
  c.SetAuto(true);  // "q" with "auto" while already automatic
  EXPECT_EQ(c.Slow(), 0);
  EXPECT_EQ(c.Index(), 1);

  c.SetFixed(9);
  EXPECT_EQ(c.Index(), 6);
  EXPECT_FALSE(c.Auto());
  c.SetFixed(-3);
  EXPECT_EQ(c.Index(), 0);
  c.SetAuto(true);
  EXPECT_EQ(c.Index(), 0);
  EXPECT_TRUE(c.Auto());
}

TEST(Controller, MoveReportsChangeAndAlwaysRestartsRuns) {
  auto c = adapt::New(0);
  EXPECT_FALSE(c.Observe(milliseconds(1)));
  // Move(-1) at index 0 changes nothing and reports false, yet the fast run of 1 left by the
  // previous write is still cleared.
  EXPECT_FALSE(c.Move(-1));
  EXPECT_EQ(c.Fast(), 0);
  // Move takes a signed step, so +2 jumps from 0 straight to 2.
  EXPECT_TRUE(c.Move(+2));
  EXPECT_EQ(c.Index(), 2);
  EXPECT_TRUE(c.Move(+1));
  EXPECT_TRUE(c.Move(-1));
  EXPECT_EQ(c.Index(), 2);
}

}  // namespace
