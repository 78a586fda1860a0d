// The few GDI+ flat-API functions the painter uses, bound by name from the
// system's gdiplus.dll at first use. GDI+ is started once per process and
// never shut down. Safe to call from any thread; only the user-interface
// thread does.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/unique_handle.h"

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

// Owners of the GDI+ objects made through gdip(): a graphics object
// (createFromHDC) and a brush (createSolidFill).
struct gdipGraphicsTraits {
  using handle = gdipGraphics*;
  static gdipGraphics* none() { return nullptr; }
  static void close(gdipGraphics* graphics) { gdip().deleteGraphics(graphics); }
};
using gdipGraphicsHandle = uniqueHandle<gdipGraphicsTraits>;

struct gdipBrushTraits {
  using handle = gdipBrush*;
  static gdipBrush* none() { return nullptr; }
  static void close(gdipBrush* brush) { gdip().deleteBrush(brush); }
};
using gdipBrushHandle = uniqueHandle<gdipBrushTraits>;

}  // namespace host
