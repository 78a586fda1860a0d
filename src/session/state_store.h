// The record shared by the session threads and the user-interface thread:
// connection state and peer, a transient status line, the quality text,
// the frame rate, the "ID copied" flag and the recent activity, under one
// lock. Each change returns what to tell the user interface; the window
// repaints from a snapshot. Every method may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/conn_state.h"

namespace host {

using steadyClock = std::chrono::steady_clock;

// What a change asks of the user interface once the lock is released.
enum class uiNotice {
  none,
  stateChanged,  // uiBridge::stateChanged
  refresh,       // uiBridge::refresh
};

// A copy of the shared state that shares nothing with it.
struct stateView {
  connState state = connState::offline;
  std::string peer;
  steadyClock::time_point since;      // when viewing was last entered
  std::string status;                 // empty once its six seconds are over
  std::vector<std::string> activity;  // "HH:MM\ttext", oldest first
  bool copied = false;
  std::string quality;
  int fps = 0;
};

// The shared record and its lock. The host's hostState holds one; tests
// make their own with a clock they control.
class stateStore {
 public:
  using clockFn = steadyClock::time_point (*)();
  static constexpr std::size_t activityKept = 30;

  explicit stateStore(clockFn now = &steadyClock::now) : now_(now) {}

  // Each returns what to tell the user interface once the lock is released.
  [[nodiscard]] uiNotice setState(connState state, std::string peer);
  [[nodiscard]] uiNotice setStatus(std::string text);
  [[nodiscard]] uiNotice markCopied();
  [[nodiscard]] uiNotice addActivity(std::string entry);
  void setQuality(std::string text);
  void setFPS(int fps);

  [[nodiscard]] stateView snapshot();
  [[nodiscard]] connState currentState();

 private:
  clockFn now_;
  std::mutex mu_;
  connState state_ = connState::offline;
  std::string peer_;
  steadyClock::time_point since_{};
  std::string status_;
  steadyClock::time_point statusUntil_{};
  std::vector<std::string> activity_;
  steadyClock::time_point copiedUntil_{};
  std::string quality_;
  int fps_ = 0;
};

}  // namespace host
