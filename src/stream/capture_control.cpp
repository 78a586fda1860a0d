#include "stream/capture_control.h"

#include <utility>

#include "stream/monitors.h"

namespace host {

void captureControl::setViewing(bool on) {
  {
    // What the viewer before told is not this viewing's.
    std::lock_guard lock(mu_);
    acks_.clear();
    input_.reset();
  }
  viewings.fetch_add(1);
  viewing = on;
  timing = false;  // each viewer asks for the records itself
  force = true;
  poke();
}

// The viewer's choices wait for the loop's next tick: a wake-up would grab
// and encode at once, so a viewer sending them in a stream would drive the
// grabber and encoder past the frame rate.
void captureControl::chooseMonitor(std::int32_t index) {
  mon = index;
  force = true;
}

void captureControl::chooseQuality(qualityChoice choice) {
  std::lock_guard lock(mu_);
  choices_.push_back(choice);
}

void captureControl::acknowledged(std::int64_t count) {
  {
    std::lock_guard lock(mu_);
    // Bounded: a viewer sending a stream of them while the loop is busy
    // leaves only the newest few.
    if (acks_.size() >= 64) acks_.erase(acks_.begin());
    acks_.push_back({count, std::chrono::steady_clock::now()});
  }
  poke();
}

void captureControl::viewerInput() {
  {
    std::lock_guard lock(mu_);
    if (!input_) input_ = std::chrono::steady_clock::now();  // the first since the loop looked
  }
  poke();
}

void captureControl::poke() {
  {
    std::lock_guard lock(mu_);
    wakeToken_ = true;
  }
  cv_.notify_all();
}

std::vector<qualityChoice> captureControl::takeQualityChoices() {
  std::lock_guard lock(mu_);
  return std::exchange(choices_, {});
}

void captureControl::takeAcks(std::vector<frameAck>& into) {
  into.clear();
  std::lock_guard lock(mu_);
  std::swap(into, acks_);
}

std::optional<std::chrono::steady_clock::time_point> captureControl::takeInput() {
  std::lock_guard lock(mu_);
  return std::exchange(input_, std::nullopt);
}

captureControl::wakeResult captureControl::waitWake(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, until, [this] { return wakeToken_ || readErr_.has_value(); });
  wakeResult result;
  result.woken = std::exchange(wakeToken_, false);
  result.ended = readErr_;
  return result;
}

error captureControl::waitReadEnd() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return readErr_.has_value(); });
  return *readErr_;
}

void captureControl::readEnded(error err) {
  if (!err) err.message = "read ended";
  {
    std::lock_guard lock(mu_);
    if (!readErr_) readErr_ = std::move(err);
  }
  cv_.notify_all();
}

rect inputArea(const captureControl& control, screenSource& screen) {
  if (std::shared_ptr<const rect> shown = control.area.load()) return *shown;
  const extent size = screenSize(screen);
  return {0, 0, size.w, size.h};
}

}  // namespace host
