// When the capture loop grabs the screen: on the level's ticks; soon after
// the viewer's keys, buttons and wheel, so that what they change on screen
// is not left waiting for the next tick; never for more frames in any one
// second than the level's frame rate; and only while the viewer's line has
// room (deliveryLedger). A grab the line or the rate held back is owed and
// taken as soon as they allow it.
// Used on the capture loop's task only; the time is passed in.
#pragma once

#include <chrono>
#include <optional>

#include "base/fixed_ring.h"

namespace host {

class framePacer {
 public:
  using clock = std::chrono::steady_clock;

  // How long after an input the early grab waits, so that the program it
  // went to has drawn its answer.
  static constexpr std::chrono::milliseconds settle{8};

  framePacer(int fps, clock::time_point now) { reset(fps, now); }

  // A new level: the ticks restart one interval from now.
  void reset(int fps, clock::time_point now);

  // The level's frame interval.
  [[nodiscard]] std::chrono::nanoseconds interval() const { return interval_; }

  // When to look again unless woken first (a grab owed to the line waits
  // for its acknowledgement, which wakes the loop).
  [[nodiscard]] clock::time_point due() const;

  // The viewer pressed or released something at `at`.
  void input(clock::time_point at);

  // Whether to grab now; `lineFree` says whether the viewer's line takes
  // another frame.
  [[nodiscard]] bool grabNow(clock::time_point now, bool lineFree);

  // The grab begun at `at` led to a frame.
  void sent(clock::time_point at);

 private:
  [[nodiscard]] bool rateFull(clock::time_point now);

  std::chrono::nanoseconds interval_{};
  std::size_t fps_ = 1;
  clock::time_point nextTick_;
  std::optional<clock::time_point> early_;
  bool owed_ = false;
  // Grabs of the last second that led to frames (the ladder's rates are
  // far below the ring's size).
  fixedRing<clock::time_point, 64> frames_;
};

}  // namespace host
