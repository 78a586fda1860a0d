/*
 * Checks the host's user-facing helpers against fixed expectations. It covers state titles and the
 * tray tip, grouping of the nine-digit ID, and the countdown shown while a connection request
 * waits for approval. It also covers quoting of Windows command-line arguments, relaunch
 * parameters, and the pointer state machine over clickable hotspots. Each test builds its own
 * state; the pointer tests share the two-button layout from twoButtons().
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ui/approval_countdown.h"
#include "ui/hotspots.h"
#include "base/user_text.h"
#include "base/windows_args.h"

namespace host {
namespace {

using namespace std::chrono_literals;

TEST(Texts, StateTitleAndTrayTip) {
  EXPECT_EQ(stateTitle(connState::waiting), "접속 대기 중");
  EXPECT_EQ(stateTitle(connState::asking), "접속 요청 확인 중");
  EXPECT_EQ(stateTitle(connState::viewing), "원격 접속 중");
  EXPECT_EQ(stateTitle(connState::offline), "서버에 연결 중…");
  // The tray tip joins the product name, the state title and the grouped ID with " · " separators.
  EXPECT_EQ(trayTipText(connState::waiting, fmtID("123456789")), "Velmora원격지원 · 접속 대기 중 · ID 123 456 789");
}

TEST(Texts, FmtIDGroupsInThrees) {
  EXPECT_EQ(fmtID("123456789"), "123 456 789");
  EXPECT_EQ(fmtID("000012345"), "000 012 345");
}

TEST(Countdown, SecondsBarAndColour) {
  struct Row {
    double left;
    int seconds;
    bool danger;
    double width;
  };
  // The bar is 320 DIP wide when all 30 s are left, and never quite empty.
  for (Row r :
       {Row{29.99, 30, false, 319.903333}, Row{15, 16, false, 160.01}, Row{7.6, 8, false, 81.076667},
        Row{7.4, 8, true, 78.943333}, Row{0.5, 1, true, 5.343333}, Row{0, 1, true, 0.01}, Row{-3, 1, true, 0.01}}) {
    // Traced from the rows: the width is 320 × left / 30 + 0.01, so 15 s gives 160.01 and 0 s
    // gives 0.01. Negative time counts as zero. Seconds are the whole part plus one, so 15 gives
    // 16 and 0.5 gives 1.
    countdown c = countdownAt(std::chrono::duration<double>(r.left));
    EXPECT_EQ(c.seconds, r.seconds) << r.left;
    EXPECT_EQ(c.danger, r.danger) << r.left;
    EXPECT_NEAR(c.barWidth, r.width, 1e-6) << r.left;
  }
  // Danger starts strictly below 7.5 s: 7.5 is calm and 7.4 is danger.
  EXPECT_FALSE(countdownAt(7.5s).danger);
  EXPECT_EQ(countdownText(30), "30초 후 자동으로 거절됩니다");
}

TEST(WindowsArgs, QuotingRules) {
  struct Row {
    const char* arg;
    const char* want;
  };
  // Only empty arguments or those holding a space or tab get quoted. Backslashes are doubled only
  // before a quote or before the closing quote, so "C:\dir\" stays bare while "C:\my dir\" gains a
  // second trailing backslash.
  for (Row r :
       {Row{"", "\"\""}, Row{"plain", "plain"}, Row{"C:\\dir\\", "C:\\dir\\"}, Row{"-server=a b", "\"-server=a b\""},
        Row{"a\tb", "\"a\tb\""}, Row{"say \"hi\"", "\"say \\\"hi\\\"\""}, Row{"a\\\"b", "a\\\\\\\"b"},
        Row{"C:\\my dir\\", "\"C:\\my dir\\\\\""}, Row{"C:\\my dir\\\\", "\"C:\\my dir\\\\\\\\\""}}) {
    EXPECT_EQ(quoteWindowsArg(r.arg), r.want) << r.arg;
  }
}

TEST(WindowsArgs, RelaunchDropsOnlyExactTray) {
  EXPECT_EQ(relaunchParameters({"-tray", "-server", "10.0.0.5:8080"}), "-server 10.0.0.5:8080");
  // Only the exact "-tray" is dropped, wherever it appears; look-alikes such as "--tray" stay.
  EXPECT_EQ(relaunchParameters({"--tray", "-tray=true", "-tray"}), "--tray -tray=true");
  // An empty argument survives as a pair of quotes rather than vanishing from the relaunched
  // command line.
  EXPECT_EQ(relaunchParameters({"-server=a b", ""}), "\"-server=a b\" \"\"");
  EXPECT_EQ(relaunchParameters({}), "");
}

// Spot 1 is enabled at x 0 and spot 2 is disabled at x 20; each is 10 × 10.
std::vector<hotspot> twoButtons() { return {hotspot{1, 0, 0, 10, 10, true}, hotspot{2, 20, 0, 10, 10, false}}; }

TEST(Pointer, ClickNeedsDownAndUpOnSameEnabledSpot) {
  pointerState s{.hot = twoButtons()};
  // The first move onto a spot asks for leave tracking and a repaint.
  pointerEffect e = s.move({5, 5});
  EXPECT_TRUE(e.trackLeave);
  EXPECT_TRUE(e.invalidate);
  EXPECT_EQ(s.hover, 1);
  EXPECT_FALSE(s.move({6, 5}).trackLeave);  // already tracking, same hover: nothing to do
  EXPECT_TRUE(s.down({5, 5}).capture);
  EXPECT_EQ(s.pressed, 1);
  pointerEffect up = s.up({5, 5});
  EXPECT_TRUE(up.release);
  EXPECT_EQ(up.click, 1);
  EXPECT_EQ(s.pressed, 0);

  // press, drag off, release: no click
  (void)s.down({5, 5});
  // Releasing outside the pressed spot clicks nothing.
  EXPECT_EQ(s.up({50, 50}).click, 0);
}

TEST(Pointer, DisabledSpotGetsNoHoverNoPress) {
  pointerState s{.hot = twoButtons()};
  (void)s.move({25, 5});
  EXPECT_EQ(s.hover, 0);
  EXPECT_FALSE(s.down({25, 5}).capture);
  EXPECT_EQ(s.pressed, 0);
  EXPECT_EQ(s.up({25, 5}).click, 0);
}

TEST(Pointer, LeaveClearsHoverAndRearmsTracking) {
  pointerState s{.hot = twoButtons()};
  (void)s.move({5, 5});
  pointerEffect e = s.leave();
  EXPECT_TRUE(e.invalidate);
  EXPECT_EQ(s.hover, 0);
  EXPECT_TRUE(s.move({5, 5}).trackLeave);
}

TEST(Pointer, FirstContainingSpotWinsAndEdgesAreHalfOpen) {
  std::vector<hotspot> hot{{4, 0, 0, 100, 40, true}, {5, 80, 5, 20, 20, true}};
  // (90, 10) lies in both spots; the one listed first wins.
  EXPECT_EQ(hitTest(hot, {90, 10})->id, 4);
  EXPECT_EQ(hitTest(hot, {99, 39})->id, 4);
  // Edges are half-open: x 100 is just past 0 + 100.
  EXPECT_EQ(hitTest(hot, {100, 10}), nullptr);
  EXPECT_EQ(hitTest(hot, {10, 40}), nullptr);
}

}  // namespace
}  // namespace host
