// The capture loop's frame timer: ticks one interval apart from its
// (re)start. Ticks that fall due while a cycle runs are dropped, except that
// one may be waiting when the cycle ends; missed ticks are never made up.
// Used on the capture loop's task only.
#pragma once

#include <chrono>

namespace host {

class frameTimer {
 public:
  using clock = std::chrono::steady_clock;

  frameTimer(std::chrono::nanoseconds interval, clock::time_point now) { reset(interval, now); }

  void reset(std::chrono::nanoseconds interval, clock::time_point now) {
    interval_ = interval;
    next_ = now + interval;
  }

  // When the next tick falls due.
  clock::time_point due() const { return next_; }

  // The tick due at due() has been taken at `now` (not before it fell due).
  void taken(clock::time_point now) {
    next_ += interval_;
    if (next_ <= now) next_ += ((now - next_) / interval_ + 1) * interval_;
  }

 private:
  std::chrono::nanoseconds interval_{};
  clock::time_point next_;
};

}  // namespace host
