// A plain top-most window for Windows tests: filled with one colour, it
// records the key and mouse button messages it receives together with their
// extra information. Include only from Windows tests.
#pragma once

#include <windows.h>

#include <vector>

namespace testing_support {

struct inputSeen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LPARAM extra;  // GetMessageExtraInfo while the message was handled
};

class testWindow {
 public:
  testWindow(int x, int y, int w, int h, COLORREF colour, LPCWSTR cursor = IDC_ARROW) : colour_(colour) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, cursor);
    wc.lpszClassName = L"VelmoraTestWindow";
    RegisterClassW(&wc);  // fails harmlessly when already registered
    hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"test", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr,
                           nullptr, wc.hInstance, this);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetClassLongPtrW(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(wc.hCursor));
    UpdateWindow(hwnd);
    pump(400);
  }
  ~testWindow() { DestroyWindow(hwnd); }
  testWindow(const testWindow&) = delete;
  testWindow& operator=(const testWindow&) = delete;

  void repaint(COLORREF colour) {
    colour_ = colour;
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    pump(300);
  }

  // Handles this thread's messages for about `ms` milliseconds.
  static void pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    do {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      Sleep(10);
    } while (GetTickCount() < end);
  }

  HWND hwnd = nullptr;
  std::vector<inputSeen> seen;

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<testWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      HBRUSH brush = CreateSolidBrush(self->colour_);
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(dc, &client, brush);
      DeleteObject(brush);
      EndPaint(hwnd, &ps);
      return 0;
    }
    if (self && message == WM_ERASEBKGND) return 1;
    const bool key = message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
    if (self && (key || (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) || message == WM_MOUSEWHEEL))
      self->seen.push_back({message, wParam, lParam, GetMessageExtraInfo()});
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  COLORREF colour_;
};

}  // namespace testing_support
