// One small owner per GDI handle kind, so every path that acquires a DC,
// bitmap or selection releases it, and a double-buffered paint built on
// them. Each is used on the thread that made it.
#pragma once

#include <windows.h>

namespace host {

// The whole screen's device context.
class screenDC {
 public:
  screenDC() : dc_(GetDC(nullptr)) {}
  ~screenDC() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  screenDC(const screenDC&) = delete;
  screenDC& operator=(const screenDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

class memoryDC {
 public:
  explicit memoryDC(HDC compatible) : dc_(CreateCompatibleDC(compatible)) {}
  ~memoryDC() {
    if (dc_) DeleteDC(dc_);
  }
  memoryDC(const memoryDC&) = delete;
  memoryDC& operator=(const memoryDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

class bitmapHandle {
 public:
  bitmapHandle() = default;
  explicit bitmapHandle(HBITMAP b) : bmp_(b) {}
  ~bitmapHandle() {
    if (bmp_) DeleteObject(bmp_);
  }
  bitmapHandle(const bitmapHandle&) = delete;
  bitmapHandle& operator=(const bitmapHandle&) = delete;
  HBITMAP get() const { return bmp_; }

 private:
  HBITMAP bmp_ = nullptr;
};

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
  memoryDC memory(paint.get());
  bitmapHandle bitmap(CreateCompatibleBitmap(paint.get(), w, h));
  {
    selection selected(memory.get(), bitmap.get());
    draw(memory.get(), w, h);
    BitBlt(paint.get(), 0, 0, w, h, memory.get(), 0, 0, SRCCOPY);
  }
}

}  // namespace host
