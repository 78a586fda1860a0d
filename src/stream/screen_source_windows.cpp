// Screen copies with GDI, monitors, system metrics and the cursor. Copies
// are made and used on the capture loop's task.
#include "stream/screen_source_windows.h"
#include "base/gdi_handles_windows.h"

#include <windows.h>

#include <vector>

namespace host {

namespace {

BITMAPINFO headerFor(int w, int h) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  bmi.bmiHeader.biHeight = -h;  // rows top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  return bmi;
}

// Members are declared so that destruction releases in the required order:
// the old object back into memDC, the bitmap, memDC, then the screen DC.
class gdiCopy : public screenCopy {
 public:
  gdiCopy(const rect& r, bool fallback)
      : r_(r),
        srcDC_(GetDC(nullptr)),
        memDC_(CreateCompatibleDC(srcDC_.get())),
        bmi_(headerFor(r.w(), r.h())),
        bmp_(makeBitmap(fallback)),
        selected_(memDC_.get(), bmp_.get()) {}

  uint8_t* pixels() override { return buf_; }

  void blit() override {
    BitBlt(memDC_.get(), 0, 0, r_.w(), r_.h(), srcDC_.get(), r_.x0, r_.y0, SRCCOPY | CAPTUREBLT);
    if (!copyOut_) {
      GdiFlush();  // the DIB section's memory now holds the finished blit
      return;
    }
    // GetDIBits wants the bitmap out of any DC while it reads.
    SelectObject(memDC_.get(), selected_.old());
    GetDIBits(memDC_.get(), bmp_.get(), 0, UINT(r_.h()), buf_, &bmi_, DIB_RGB_COLORS);
    SelectObject(memDC_.get(), bmp_.get());
  }

 private:
  HBITMAP makeBitmap(bool fallback) {
    if (!fallback) {
      void* bits = nullptr;
      bitmapHandle section(CreateDIBSection(srcDC_.get(), &bmi_, DIB_RGB_COLORS, &bits, nullptr, 0));
      if (section && bits) {
        buf_ = static_cast<uint8_t*>(bits);
        return section.release();
      }
    }
    copyOut_ = true;
    own_.assign(size_t(r_.w()) * size_t(r_.h()) * 4, 0);
    buf_ = own_.data();
    return CreateCompatibleBitmap(srcDC_.get(), r_.w(), r_.h());
  }

  rect r_;
  screenDC srcDC_;
  memoryDC memDC_;
  BITMAPINFO bmi_;
  bool copyOut_ = false;
  std::vector<uint8_t> own_;  // the frame in fallback mode
  uint8_t* buf_ = nullptr;
  bitmapHandle bmp_;
  selection selected_;
};

BOOL CALLBACK collectMonitor(HMONITOR, HDC, LPRECT area, LPARAM into) {
  reinterpret_cast<std::vector<rect>*>(into)->push_back(rect{area->left, area->top, area->right, area->bottom});
  return TRUE;
}

class gdiScreen : public screenSource {
 public:
  std::unique_ptr<screenCopy> open(const rect& r) override { return openGdiCopy(r, false); }

  std::vector<rect> monitorRects() override {
    std::vector<rect> list;
    EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&list));
    return list;
  }

  int metric(int index) override { return GetSystemMetrics(index); }

  cursorState cursor() override {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info)) return {};
    return {true, uint32_t(info.flags), reinterpret_cast<uintptr_t>(info.hCursor)};
  }

  uintptr_t loadCursor(int id) override {
    return reinterpret_cast<uintptr_t>(LoadCursorW(nullptr, MAKEINTRESOURCEW(id)));
  }
};

}  // namespace

std::unique_ptr<screenCopy> openGdiCopy(const rect& r, bool fallback) { return std::make_unique<gdiCopy>(r, fallback); }

screenSource& windowsScreen() {
  static gdiScreen screen;
  return screen;
}

}  // namespace host
