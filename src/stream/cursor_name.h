// The name of the mouse cursor's shape as the viewer shows it (CSS cursor
// keywords). Called on the capture loop's task only.
#pragma once

#include <string>

#include "stream/screen_source.h"

namespace host {

// "none" for a hidden cursor, a name from the table of system cursors, or
// "default" for any other cursor or when the cursor cannot be read.
[[nodiscard]] std::string cursorName(screenSource& screen);

}  // namespace host
