#include "stream/frame_pacer.h"

#include <algorithm>

namespace host {

using namespace std::chrono_literals;

void framePacer::reset(int fps, clock::time_point now) {
  fps_ = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(fps, 1)), 1, decltype(frames_)::capacity());
  interval_ = std::chrono::nanoseconds(1'000'000'000 / static_cast<long long>(fps_));
  nextTick_ = now + interval_;
  while (frames_.size() > fps_) frames_.pop();
}

framePacer::clock::time_point framePacer::due() const {
  clock::time_point next = nextTick_;
  if (early_) next = std::min(next, *early_);
  // Held back by the rate: the moment the oldest frame of the second leaves it.
  if (owed_ && frames_.size() >= fps_) next = std::min(next, frames_.front() + 1s);
  return next;
}

void framePacer::input(clock::time_point at) {
  const clock::time_point wanted = at + settle;
  // A tick before then catches the answer anyway.
  if (wanted >= nextTick_) return;
  if (!early_ || wanted < *early_) early_ = wanted;
}

bool framePacer::rateFull(clock::time_point now) {
  while (!frames_.empty() && now - frames_.front() >= 1s) frames_.pop();
  return frames_.size() >= fps_;
}

bool framePacer::grabNow(clock::time_point now, bool lineFree) {
  bool wanted = owed_;
  if (now >= nextTick_) {
    wanted = true;
    // Ticks missed while a cycle ran are not made up.
    nextTick_ += interval_;
    if (nextTick_ <= now) nextTick_ += ((now - nextTick_) / interval_ + 1) * interval_;
  }
  if (early_ && now >= *early_) {
    wanted = true;
    early_.reset();
  }
  if (!wanted) return false;
  if (!lineFree || rateFull(now)) {
    owed_ = true;
    return false;
  }
  owed_ = false;
  return true;
}

void framePacer::sent(clock::time_point at) {
  frames_.push(at);
  while (frames_.size() > fps_) frames_.pop();
}

}  // namespace host
