// What a session's read task and its capture loop share: the viewing and
// force flags, the viewer's monitor and quality choices, the wake-up signal,
// the end of the read task, and the area being captured, which the loop
// publishes for the mapping of viewer input. Every member may be used from
// any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/rect.h"
#include "base/shared_slot.h"
#include "stream/screen_source.h"

namespace host {

// A quality request of the viewer: automatic, or the fixed level (any
// number; the loop brings it into the ladder).
struct qualityChoice {
  bool automatic = true;
  std::int64_t level = 0;
};

// The viewer's count of the frames it has received, and when it came.
struct frameAck {
  std::int64_t count = 0;
  std::chrono::steady_clock::time_point at;
};

class captureControl {
 public:
  std::atomic<bool> viewing{false};
  std::atomic<bool> force{false};     // the next cycle sends everything again
  std::atomic<std::int32_t> mon{-2};  // the viewer's monitor; -2: none chosen yet
  std::atomic<bool> timing{false};    // the viewer wants a timing record after every frame
  // Counts the viewer's comings and goings: a loop that missed a viewer
  // leaving and another coming still knows that a new viewing began.
  std::atomic<std::uint64_t> viewings{0};
  sharedSlot<const rect> area;  // set by the loop, empty until the first capture

  // Read task. A viewer attaching or leaving wakes the loop; its monitor
  // and quality choices are taken at the loop's next tick.
  void setViewing(bool on);
  void chooseMonitor(std::int32_t index);
  void chooseQuality(qualityChoice choice);
  // The viewer's acknowledgement of the frames it received; wakes the loop,
  // which may have a frame waiting for room on the viewer's line.
  void acknowledged(std::int64_t count);
  // The viewer pressed or released a key or button, or turned the wheel:
  // wakes the loop to grab soon after.
  void viewerInput();
  // The read task has ended with err (an empty one counts as "read ended").
  void readEnded(error err);

  // Wakes the capture loop; at most one wake-up is ever pending.
  void poke();

  // Capture loop. The quality choices made since the last call, oldest first.
  [[nodiscard]] std::vector<qualityChoice> takeQualityChoices();
  // The acknowledgements since the last call, oldest first, and the time of
  // the first viewer input since the last call.
  // `into` is emptied and filled; the two lists swap their storage.
  void takeAcks(std::vector<frameAck>& into);
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> takeInput();
  // Waits until a poke (taking the token), the end of the read task or the
  // deadline, whichever comes first. Once the read task has ended, returns
  // its error every time.
  struct wakeResult {
    bool woken = false;
    std::optional<error> ended;
  };
  [[nodiscard]] wakeResult waitWake(std::chrono::steady_clock::time_point until);
  // Blocks until the read task ended; returns its error.
  [[nodiscard]] error waitReadEnd();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool wakeToken_ = false;
  std::optional<error> readErr_;
  std::vector<qualityChoice> choices_;
  std::vector<frameAck> acks_;
  std::optional<std::chrono::steady_clock::time_point> input_;
};

// The area viewer input maps onto: the area being captured or, before the
// first capture, the primary screen from (0, 0).
[[nodiscard]] rect inputArea(const captureControl& control, screenSource& screen);

}  // namespace host
