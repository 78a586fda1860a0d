// The few GDI+ flat-API functions the painter uses, bound by name from the
// system's gdiplus.dll at first use. GDI+ is started once per process and
// never shut down. Safe to call from any thread; only the user-interface
// thread does.
#pragma once

#include <windows.h>

#include <cstdint>

namespace host {

struct gdipGraphics;
struct gdipBrush;

struct gdiplusApi {
  int(WINAPI* createFromHDC)(HDC, gdipGraphics**) = nullptr;
  int(WINAPI* deleteGraphics)(gdipGraphics*) = nullptr;
  int(WINAPI* setSmoothingMode)(gdipGraphics*, int) = nullptr;
  int(WINAPI* createSolidFill)(std::uint32_t, gdipBrush**) = nullptr;
  int(WINAPI* deleteBrush)(gdipBrush*) = nullptr;
  int(WINAPI* fillRectangleI)(gdipGraphics*, gdipBrush*, int, int, int, int) = nullptr;
  int(WINAPI* fillEllipseI)(gdipGraphics*, gdipBrush*, int, int, int, int) = nullptr;
  int(WINAPI* flush)(gdipGraphics*, int) = nullptr;
};

// Starts GDI+ on the first call; later calls return the remembered result.
[[nodiscard]] bool ensureGdip();

// The bound functions; all set when ensureGdip() returned true.
[[nodiscard]] const gdiplusApi& gdip();

}  // namespace host
