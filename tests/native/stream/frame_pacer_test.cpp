// When the capture loop grabs (ticks, early grabs after input, the frame
// rate over any second, a line without room) and what a viewer's
// acknowledgements say: on a clock of the test's own.
#include "stream/delivery_ledger.h"
#include "stream/frame_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace stream_tests {
namespace {

using namespace std::chrono_literals;
using host::deliveryLedger;
using host::framePacer;
using clock = std::chrono::steady_clock;

const clock::time_point t0{};

// The times beyond the shortest that an acknowledgement reports.
std::vector<std::chrono::nanoseconds> acknowledge(deliveryLedger& ledger, std::int64_t count,
                                                  std::chrono::steady_clock::time_point at) {
  std::vector<std::chrono::nanoseconds> took;
  ledger.acknowledged(count, at, [&](std::chrono::nanoseconds d) { took.push_back(d); });
  return took;
}

TEST(FramePacer, TicksDropWhatFellDueDuringASlowCycle) {
  framePacer pace(20, t0);
  EXPECT_EQ(pace.due(), t0 + 50ms);
  EXPECT_FALSE(pace.grabNow(t0 + 49ms, true));
  EXPECT_TRUE(pace.grabNow(t0 + 50ms, true));
  EXPECT_EQ(pace.due(), t0 + 100ms);
  // A cycle ran until 275 ms: the tick of 100 ms is taken then ...
  EXPECT_TRUE(pace.grabNow(t0 + 275ms, true));
  // ... and those of 150, 200 and 250 ms are gone.
  EXPECT_EQ(pace.due(), t0 + 300ms);
  pace.reset(16, t0 + 310ms);
  EXPECT_EQ(pace.due(), t0 + 372500us);
}

TEST(FramePacer, InputBringsTheGrabForwardUnlessATickComesFirst) {
  struct row {
    clock::duration input;
    clock::time_point due;  // after the input
  };
  for (const row r : {row{10ms, t0 + 18ms}, row{41ms, t0 + 49ms}, row{42ms, t0 + 50ms}, row{49ms, t0 + 50ms}}) {
    SCOPED_TRACE(r.input.count());
    framePacer pace(20, t0);
    pace.input(t0 + r.input);
    EXPECT_EQ(pace.due(), r.due);
    EXPECT_FALSE(pace.grabNow(r.due - 1ns, true));
    EXPECT_TRUE(pace.grabNow(r.due, true));
    EXPECT_EQ(pace.due(), t0 + 50ms + (r.due == t0 + 50ms ? 50ms : 0ms));  // an early grab leaves the ticks be
  }
}

TEST(FramePacer, NeverMoreFramesInAnySecondThanTheRate) {
  // Input every 7 ms for three seconds, and every grab leads to a frame.
  framePacer pace(10, t0);
  std::vector<clock::time_point> frames;
  clock::time_point input = t0;
  for (clock::time_point now = t0; now < t0 + 3s; now += 1ms) {
    if (now >= input) {
      pace.input(now);
      input += 7ms;
    }
    if (pace.grabNow(now, true)) {
      pace.sent(now);
      frames.push_back(now);
    }
  }
  ASSERT_GT(frames.size(), 25u);  // the budget is used
  for (std::size_t i = 0; i + 10 < frames.size(); ++i) EXPECT_GE(frames[i + 10] - frames[i], 1s) << i;
}

TEST(FramePacer, AGrabHeldBackByTheLineIsTakenWhenItHasRoom) {
  framePacer pace(20, t0);
  EXPECT_FALSE(pace.grabNow(t0 + 50ms, false));
  EXPECT_EQ(pace.due(), t0 + 100ms);  // the acknowledgement wakes the loop before that
  EXPECT_TRUE(pace.grabNow(t0 + 60ms, true));
  EXPECT_FALSE(pace.grabNow(t0 + 61ms, true));  // owed once only
}

TEST(DeliveryLedger, AViewerThatNeverAcknowledgesIsNeverWaitedFor) {
  deliveryLedger ledger;
  for (int i = 0; i < 200; ++i) ledger.sent(t0 + i * 1ms);
  EXPECT_FALSE(ledger.acking());
  EXPECT_TRUE(ledger.lineFree(50ms));
}

TEST(DeliveryLedger, TwoFramesOnTheirWayOrOneOnASlowLine) {
  deliveryLedger ledger;
  ledger.sent(t0);  // before the viewer said that it counts: counted all the same
  EXPECT_TRUE(acknowledge(ledger, 0, t0 + 5ms).empty());
  EXPECT_TRUE(ledger.acking());
  EXPECT_TRUE(ledger.lineFree(50ms));
  ledger.sent(t0 + 10ms);
  EXPECT_FALSE(ledger.lineFree(50ms));
  EXPECT_EQ(acknowledge(ledger, 1, t0 + 40ms), (std::vector<clock::duration>{0ms}));  // the shortest so far
  EXPECT_TRUE(ledger.lineFree(50ms));
  ledger.sent(t0 + 45ms);
  // The second took 60 ms more than the first: the line carries a frame in
  // more than the interval, and only one goes at a time.
  EXPECT_EQ(acknowledge(ledger, 2, t0 + 110ms), (std::vector<clock::duration>{60ms}));
  EXPECT_EQ(ledger.onTheirWay(), 1);
  EXPECT_FALSE(ledger.lineFree(50ms));
  EXPECT_TRUE(ledger.lineFree(100ms));
}

TEST(DeliveryLedger, CountsThatGoBackOrTooFarCoverOnlyWhatWasSent) {
  deliveryLedger ledger;
  (void)acknowledge(ledger, 0, t0);
  ledger.sent(t0 + 1ms);
  ledger.sent(t0 + 2ms);
  EXPECT_EQ(acknowledge(ledger, 9, t0 + 12ms).size(), 2u);
  EXPECT_EQ(ledger.onTheirWay(), 0);
  ledger.sent(t0 + 20ms);
  EXPECT_TRUE(acknowledge(ledger, 1, t0 + 30ms).empty());  // went back: nothing
  EXPECT_TRUE(acknowledge(ledger, -5, t0 + 30ms).empty());
  EXPECT_EQ(ledger.onTheirWay(), 1);
  EXPECT_EQ(acknowledge(ledger, 3, t0 + 31ms).size(), 1u);
  ledger.restart();
  EXPECT_FALSE(ledger.acking());
  EXPECT_EQ(ledger.onTheirWay(), 0);
}

}  // namespace
}  // namespace stream_tests
