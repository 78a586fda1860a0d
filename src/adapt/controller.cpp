/*
 * Carries out the controller's state changes. SetAuto, SetFixed and Move each clear both runs.
 * Observe sorts each write time as slow, fast or neither, using the frame interval of the current
 * level, and moves the index once a run is long enough.
 */
#include "adapt/controller.h"

#include <algorithm>

namespace adapt {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds kMinSlowLimit = milliseconds(120);
constexpr nanoseconds kVerySlow = milliseconds(500);
constexpr nanoseconds kFastBound = milliseconds(40);
constexpr int kSlowRun = 2;
constexpr int kFastRun = 60;

}  // namespace

Controller New(int start) {
  Controller c;
  c.idx_ = clamp(start);
  return c;
}

void Controller::SetAuto(bool on) {
  auto_ = on;
  slow_ = 0;
  fast_ = 0;
}

void Controller::SetFixed(int index) {
  idx_ = clamp(index);
  auto_ = false;
  slow_ = 0;
  fast_ = 0;
}

bool Controller::Move(int step) {
  slow_ = 0;
  fast_ = 0;
  const int before = idx_;
  idx_ = clamp(idx_ + step);
  return idx_ != before;
}

bool Controller::Observe(nanoseconds d) {
  if (!auto_) return false;
  const nanoseconds interval{1'000'000'000 / Level().fps};
  // At level 0 (20 fps) the interval is 50 ms, so 2 × 50 = 100 ms is raised to 120 ms. At level 6
  // (6 fps) the limit is about 333 ms.
  const nanoseconds slowLimit = std::max(2 * interval, kMinSlowLimit);
  if (d > slowLimit) {
    fast_ = 0;
    ++slow_;
    // Past 500 ms the index drops two levels at once, without waiting for a run. Move clamps the
    // result, so +2 from index 5 lands on 6.
    if (d > kVerySlow) return Move(+2);
    if (slow_ >= kSlowRun) return Move(+1);
    return false;
  }
  // A fast write must beat both half the interval and 40 ms. At 20 fps, half the interval is 25
  // ms.
  if (d < interval / 2 && d < kFastBound) {
    slow_ = 0;
    ++fast_;
    if (fast_ >= kFastRun) return Move(-1);
    return false;
  }
  // A write between the two bounds ends both runs.
  slow_ = 0;
  fast_ = 0;
  return false;
}

}  // namespace adapt
