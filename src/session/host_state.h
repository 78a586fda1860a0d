// What the host shows its user: the shared record (a stateStore), the user
// interface told of each change, and the activity log. Main owns one for
// the process and hands it to the sessions and the window; tests make
// their own. Every method may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/user_text.h"
#include "session/state_store.h"
#include "session/ui_bridge.h"

namespace host {

class hostState {
 public:
  explicit hostState(stateStore::clockFn now = &steadyClock::now) : store_(now) {}
  hostState(const hostState&) = delete;
  hostState& operator=(const hostState&) = delete;

  // The user interface told of changes; none before the first call (main
  // attaches the window's bridge, tests their own).
  void attachUI(uiBridge* ui) { ui_.store(ui); }
  [[nodiscard]] uiBridge* attachedUI() const { return ui_.load(); }

  void setState(connState state, std::string peer);
  void setStatus(std::string text);
  void setQuality(std::string text);
  void setFPS(int fps);  // the window's one-second timer
  void markCopied();
  [[nodiscard]] stateView snapshot();
  [[nodiscard]] connState currentState();

  // One line of activity: kept in memory (newest 30) and appended to
  // activity.log in the configuration folder.
  void logEvent(std::string_view text);

 private:
  // Tells the attached interface, if any, what the change asks of it.
  void tell(uiNotice notice);

  stateStore store_;
  std::atomic<uiBridge*> ui_{nullptr};
};

// Appends one complete line to activity.log, first moving a file grown
// beyond activityLogLimit bytes to activity.log.old. File errors are ignored.
void appendActivityLog(std::string_view line);
inline constexpr std::uintmax_t activityLogLimit = 1048576;

}  // namespace host
