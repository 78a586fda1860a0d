// Tells when a WebSocket peer has gone silent: nothing heard from it, not
// even a pong to the relay's pings, for the idle time. A peer that answers
// pings is never silent, however long it has nothing to say.
//
// While the relay itself does not read from the peer (its partner is
// behind), what the peer sends waits unread in the socket: silence cannot
// be told then, and the time starts again when reading resumes.
//
// Plain logic on the times it is given, so that tests drive it with a clock
// of their own; the server feeds it from its thread.
#pragma once

#include <chrono>

namespace relay {

class silenceWatch {
 public:
  using clock = std::chrono::steady_clock;

  silenceWatch(clock::duration idle, clock::time_point now) : idle_(idle), lastHeard_(now) {}

  // Anything arrived: a message, a ping or a pong.
  void heard(clock::time_point now) { lastHeard_ = now; }
  void pause() { paused_ = true; }
  void resume(clock::time_point now) {
    paused_ = false;
    lastHeard_ = now;
  }

  [[nodiscard]] bool silent(clock::time_point now) const { return !paused_ && now - lastHeard_ >= idle_; }
  [[nodiscard]] bool heardSince(clock::time_point start) const { return lastHeard_ >= start; }
  [[nodiscard]] bool paused() const { return paused_; }
  // When the peer becomes silent if nothing more arrives (while paused, an
  // idle time from now).
  [[nodiscard]] clock::time_point deadline(clock::time_point now) const { return (paused_ ? now : lastHeard_) + idle_; }

 private:
  clock::duration idle_;
  clock::time_point lastHeard_;
  bool paused_ = false;
};

}  // namespace relay
