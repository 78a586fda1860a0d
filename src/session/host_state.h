// The process-wide host state (one stateStore), the setters the workers
// change it through, which post a private window message afterwards, and
// the activity log. Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/user_text.h"
#include "session/state_store.h"
#include "session/ui_bridge.h"

namespace host {

stateStore& hostState();

// The user interface the process-wide state posts its messages to; set by
// main (tests set their own), none before.
void attachUI(uiBridge* ui);
[[nodiscard]] uiBridge* attachedUI();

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

// Appends one complete line to activity.log, first moving a file grown
// beyond activityLogLimit bytes to activity.log.old. File errors are ignored.
void appendActivityLog(std::string_view line);
inline constexpr std::uintmax_t activityLogLimit = 1048576;

}  // namespace host
