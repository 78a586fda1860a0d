/*
 * Binds the GDI+ flat-API entry points from the system's gdiplus.dll, starts GDI+ once, and only
 * then publishes the pointers through gdip(). start fills a local table first, so a missing
 * function leaves the shared table all null. ensureGdip keeps the first result in a function-local
 * static, so a failed start is never retried.
 */
#include "ui/gdiplus_windows.h"

#include "base/system_dll_windows.h"

namespace host {
namespace {

// Passed to GdiplusStartup as its input: version 1, no debug callback, background thread and
// external codecs not suppressed.
struct startupInput {
  std::uint32_t version = 1;
  void* debugEventCallback = nullptr;
  BOOL suppressBackgroundThread = FALSE;
  BOOL suppressExternalCodecs = FALSE;
};

using startupFn = int(WINAPI*)(ULONG_PTR*, const startupInput*, void*);

gdiplusApi api;

template <class F>
bool bind(F& slot, const char* name) {
  slot = systemFunction<F>(L"gdiplus.dll", name);
  return slot != nullptr;
}

bool start() {
  auto startup = systemFunction<startupFn>(L"gdiplus.dll", "GdiplusStartup");
  gdiplusApi bound;
  bool all = startup && bind(bound.createFromHDC, "GdipCreateFromHDC") &&
             bind(bound.deleteGraphics, "GdipDeleteGraphics") && bind(bound.setSmoothingMode, "GdipSetSmoothingMode") &&
             bind(bound.createSolidFill, "GdipCreateSolidFill") && bind(bound.deleteBrush, "GdipDeleteBrush") &&
             bind(bound.fillRectangleI, "GdipFillRectangleI") && bind(bound.fillEllipseI, "GdipFillEllipseI") &&
             bind(bound.flush, "GdipFlush");
  if (!all) return false;
  // The token lives for the life of the process: GDI+ is never shut down.
  static ULONG_PTR token = 0;
  startupInput input;
  // A nonzero status means GDI+ did not start, and the shared table stays empty.
  if (startup(&token, &input, nullptr) != 0) return false;
  api = bound;
  return true;
}

}  // namespace

bool ensureGdip() {
  static const bool started = start();
  return started;
}

const gdiplusApi& gdip() { return api; }

}  // namespace host
