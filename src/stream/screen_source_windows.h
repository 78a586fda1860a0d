// The Windows implementation of the screen source, passed down from main.
#pragma once

#include <memory>

#include "stream/screen_source.h"

namespace host {

[[nodiscard]] screenSource& windowsScreen();

// A GDI copy of `r`; `fallback` skips the DIB section and reads the pixels
// back with GetDIBits after every blit, as when no DIB section can be made.
[[nodiscard]] std::unique_ptr<screenCopy> openGdiCopy(const rect& r, bool fallback);

}  // namespace host
