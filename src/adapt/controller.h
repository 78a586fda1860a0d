#pragma once
// Picks the current quality level. In automatic mode it follows the time
// each frame took to be written: slow writes move towards lower quality, a
// long run of fast writes back towards better quality. In fixed mode it
// keeps the viewer's choice.
//
// Not locked: a session's capture loop owns its controller and is the only
// caller (the viewer's choices reach it through the loop).

#include <chrono>

#include "adapt/ladder.h"

namespace adapt {

class Controller {
 public:
  [[nodiscard]] Entry Level() const { return kLadder[idx_]; }
  [[nodiscard]] int Index() const { return idx_; }
  [[nodiscard]] bool Auto() const { return auto_; }

  void SetAuto(bool on);
  void SetFixed(int index);

  // Reports whether the level changed; d is the duration of one frame write.
  bool Observe(std::chrono::nanoseconds d);

  // Steps the index (+2, +1 or -1) within the ladder, restarting both runs
  // even when the end of the ladder leaves the index where it was.
  bool Move(int step);

  // Lengths of the current runs of slow and fast writes.
  [[nodiscard]] int Slow() const { return slow_; }
  [[nodiscard]] int Fast() const { return fast_; }

 private:
  friend Controller New(int start);

  int idx_ = 0;
  bool auto_ = true;
  int slow_ = 0;
  int fast_ = 0;
};

// A controller at the given (clamped) index, in automatic mode.
[[nodiscard]] Controller New(int start);

}  // namespace adapt
