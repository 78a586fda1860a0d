// When a peer counts as silent, on a clock of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/silence_watch.h"

namespace {

using namespace std::chrono_literals;
using relay::silenceWatch;

// One step of a row: what the watch is told, and its offset in seconds from the watch's start;
// silent is read only for check.
struct event {
  enum kind { heard, pause, resume, check } what;
  int atSeconds;
  bool silent = false;  // for a check
};

TEST(SilenceWatch, SilentOnlyAfterTheIdleTimeWithNothingHeardWhileReading) {
  struct row {
    std::string name;
    std::vector<event> events;
  };
  const std::vector<row> rows = {
      {"nothing since the opening", {{event::check, 59, false}, {event::check, 60, true}}},
      {"pongs keep it alive for ever",
       {{event::heard, 20},
        {event::heard, 40},
        {event::check, 79, false},
        {event::heard, 60},
        {event::check, 119, false},
        {event::check, 120, true}}},
      {"while paused it is never silent",
       {{event::pause, 10},
        {event::check, 500, false},
        {event::resume, 500},
        {event::check, 559, false},
        {event::check, 560, true}}},
      {"heard while paused counts from the resume",
       {{event::pause, 10}, {event::heard, 30}, {event::resume, 100}, {event::check, 159, false}}},
  };
  // A fixed point on the watch's own clock, well past its epoch; every event time is this plus the
  // event's seconds.
  const auto zero = silenceWatch::clock::time_point{} + 1000h;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a fresh watch with a 60 s idle time counted from zero, so in the first row 59
    // s is quiet and 60 s is silent.
    silenceWatch watch(60s, zero);
    for (const event& e : r.events) {
      const auto at = zero + std::chrono::seconds(e.atSeconds);
      switch (e.what) {
        case event::heard: watch.heard(at); break;
        case event::pause: watch.pause(); break;
        // Only resume carries a time, and the count restarts from it: resuming at 500 makes 559
        // quiet and 560 silent.
        case event::resume: watch.resume(at); break;
        case event::check:
          EXPECT_EQ(watch.silent(at), e.silent) << "at " << e.atSeconds << " s";
          if (!e.silent) {
            // While not silent, the deadline handed back must lie after the time asked about.
            EXPECT_GT(watch.deadline(at), at) << "the next look comes later, at " << e.atSeconds << " s";
          }
          break;
      }
    }
  }
}

}  // namespace
