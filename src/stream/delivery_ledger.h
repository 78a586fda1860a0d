// The frames of one viewing on their way to a viewer that acknowledges
// them ("ack": the count of frames it has received). A relay queues for
// the viewer's line, so the time a write takes says nothing about that
// line; the time from the start of a frame's write to its acknowledgement
// does. From it the ledger tells whether the line takes another frame and
// how long each frame took beyond the round trip, which is what the
// quality controller is fed for such a viewer.
// Used on the capture loop's task only; the time is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <optional>

#include "base/fixed_ring.h"

namespace host {

class deliveryLedger {
 public:
  using clock = std::chrono::steady_clock;

  // A new viewing: nothing on its way, no acknowledgement seen yet.
  void restart();

  // A frame of the viewing whose write began at `at`. The viewer counts
  // from its first frame, which may come before it says that it counts.
  void sent(clock::time_point at);

  // The viewer has received `count` frames in all, as told at `at`. Calls
  // took(duration) for each frame this newly covers, with the time it took
  // beyond the shortest such time of the viewing. A count that goes back
  // covers nothing, one past the frames sent no more than they.
  template <class Took>
  void acknowledged(std::int64_t count, clock::time_point at, Took&& took) {
    acking_ = true;
    acked_ = std::clamp(count, acked_, sent_);
    while (!writes_.empty() && writes_.front().number <= acked_) {
      took(arrived(at));
    }
  }

  // Whether the viewer acknowledges frames (it has said so at least once).
  [[nodiscard]] bool acking() const { return acking_; }

  // Whether another frame may go: always for a viewer that does not
  // acknowledge; otherwise while fewer than two are on their way, or one
  // once the line has taken longer than a frame interval to carry a frame.
  // A line that keeps up with the frame rate takes the next frame while
  // the last is still on its way, so the round trip costs no frames; one
  // that does not would only queue the second behind the first.
  [[nodiscard]] bool lineFree(std::chrono::nanoseconds interval) const;

  [[nodiscard]] std::int64_t onTheirWay() const { return sent_ - acked_; }

 private:
  // The oldest frame on its way has arrived at `at`: its time beyond the shortest.
  std::chrono::nanoseconds arrived(clock::time_point at);

  struct write {
    std::int64_t number;  // from 1, in the viewing
    clock::time_point at;
  };

  bool acking_ = false;
  std::int64_t sent_ = 0;
  std::int64_t acked_ = 0;
  // Unacknowledged, oldest first: at most two once the viewer acknowledges,
  // the newest of those before its first "ack" (it may never send one).
  fixedRing<write, 64> writes_;
  std::optional<std::chrono::nanoseconds> shortest_;
  std::chrono::nanoseconds last_{0};  // the newest time beyond the shortest
};

}  // namespace host
