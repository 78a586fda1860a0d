// Status icons as Windows icon handles, rendered in code once per size and
// state and kept in a process-wide cache for the life of the process.
// Safe from any thread (one lock); the callers are on the user-interface
// thread.
#pragma once

#include <windows.h>

#include "base/conn_state.h"

namespace host {

// 0 when the bitmap could not be made. The same size and state always give
// the same handle.
[[nodiscard]] HICON getIcon(int size, connState state);

// Draws the icon with its top-left corner at (x, y); nothing when getIcon
// gives 0.
void drawIcon(HDC dc, int x, int y, int size, connState state);

}  // namespace host
