// The Windows implementations of the screen and input interfaces, installed
// into the platform record by main.
#pragma once

#include "host/input_sink.h"
#include "host/screen_source.h"

#include <memory>

namespace host {

[[nodiscard]] screenSource& windowsScreen();
[[nodiscard]] inputSink& windowsInput();

// A GDI copy of `r`; `fallback` skips the DIB section and reads the pixels
// back with GetDIBits after every blit, as when no DIB section can be made.
[[nodiscard]] std::unique_ptr<screenCopy> openGdiCopy(const rect& r, bool fallback);

}  // namespace host
