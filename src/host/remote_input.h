// Viewer input on the session's read task: the captured area it is mapped
// onto, and the replay of one message.
#pragma once

#include "host/rect.h"

namespace host {

class session;
struct msg;

// The area being captured, or before the first capture the primary screen
// from (0, 0).
[[nodiscard]] rect captureRect(const session& s);

// Replays one mouse, wheel, key or Ctrl+Alt+Del message; answers the last
// with a note.
void handleInput(session& s, const msg& m);

}  // namespace host
