// What the screen streaming needs of the desktop: a copy of one rectangle of
// the screen, the monitor layout, system metrics and the mouse cursor. The
// Windows implementation uses GDI and user32; tests install a framebuffer
// they paint themselves. Used on the capture loop's task only, except
// `metric`, which any task may call.
#pragma once

#include "base/rect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace host {

// One rectangle of the screen copied into memory: rows top-down, no row
// padding, 4 bytes a pixel in the order blue, green, red and a fourth byte
// that carries nothing. Releases everything it holds when destroyed.
struct screenCopy {
  virtual ~screenCopy() = default;
  // w × h × 4 bytes; valid for the life of this object.
  virtual uint8_t* pixels() = 0;
  // Copy the screen rectangle into `pixels` again; finished on return.
  virtual void blit() = 0;
};

// A cursor as GetCursorInfo reports it.
struct cursorState {
  bool ok = false;       // the call succeeded
  uint32_t flags = 0;    // bit 0: the cursor is showing
  uintptr_t handle = 0;  // the cursor's handle, comparable with loadCursor
};

struct screenSource {
  virtual ~screenSource() = default;
  // A copy of `r` (virtual-screen coordinates, positive width and height).
  virtual std::unique_ptr<screenCopy> open(const rect& r) = 0;
  // The monitor rectangles in the order the system lists them.
  virtual std::vector<rect> monitorRects() = 0;
  // GetSystemMetrics of `index`.
  virtual int metric(int index) = 0;
  virtual cursorState cursor() = 0;
  // The shared handle of the system cursor `id`, 0 when there is none.
  virtual uintptr_t loadCursor(int id) = 0;
};

}  // namespace host
