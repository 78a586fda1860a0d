// The owners of GDI handles (DCs, bitmaps, brushes: uniqueHandle with a traits type
// each) and of a selection and a paint, so every path that acquires one
// releases it, and a double-buffered paint built on them. Each is used on the thread that made it.
#pragma once

#include <windows.h>

#include "base/unique_handle.h"

namespace host {

// The whole screen's device context: screenDC(GetDC(nullptr)).
struct screenDCTraits {
  using handle = HDC;
  static HDC none() { return nullptr; }
  static void close(HDC dc) { ReleaseDC(nullptr, dc); }
};
using screenDC = uniqueHandle<screenDCTraits>;

// A device context of our own: memoryDC(CreateCompatibleDC(...)).
struct memoryDCTraits {
  using handle = HDC;
  static HDC none() { return nullptr; }
  static void close(HDC dc) { DeleteDC(dc); }
};
using memoryDC = uniqueHandle<memoryDCTraits>;

struct bitmapTraits {
  using handle = HBITMAP;
  static HBITMAP none() { return nullptr; }
  static void close(HBITMAP bitmap) { DeleteObject(bitmap); }
};
using bitmapHandle = uniqueHandle<bitmapTraits>;

// A brush of our own: brushHandle(CreateSolidBrush(...)).
struct brushTraits {
  using handle = HBRUSH;
  static HBRUSH none() { return nullptr; }
  static void close(HBRUSH brush) { DeleteObject(brush); }
};
using brushHandle = uniqueHandle<brushTraits>;

// An object selected into a DC; the DC's previous object is put back.
class selection {
 public:
  selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~selection() {
    if (old_) SelectObject(dc_, old_);
  }
  selection(const selection&) = delete;
  selection& operator=(const selection&) = delete;
  HGDIOBJ old() const { return old_; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// BeginPaint .. EndPaint of one WM_PAINT.
class paintScope {
 public:
  explicit paintScope(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {}
  ~paintScope() { EndPaint(hwnd_, &ps_); }
  paintScope(const paintScope&) = delete;
  paintScope& operator=(const paintScope&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// Paints the whole client area into an off-screen bitmap with
// draw(memoryDC, width, height) and copies it to the window in one blit, so
// the window never shows a half-drawn frame.
template <class Draw>
void paintDoubleBuffered(HWND hwnd, Draw&& draw) {
  paintScope paint(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  memoryDC memory(CreateCompatibleDC(paint.get()));
  bitmapHandle bitmap(CreateCompatibleBitmap(paint.get(), w, h));
  {
    selection selected(memory.get(), bitmap.get());
    draw(memory.get(), w, h);
    BitBlt(paint.get(), 0, 0, w, h, memory.get(), 0, 0, SRCCOPY);
  }
}

}  // namespace host
