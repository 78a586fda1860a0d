// Proves the Windows test bed: a window this test paints must be seen by a
// BitBlt of the screen device context, and the cursor must follow
// SetCursorPos. Both are what the host's capture and input rest on.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/screen_windows.h"

#include <cstdint>

namespace {

constexpr COLORREF paintColor = RGB(200, 40, 90);

LRESULT CALLBACK solidWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH brush = CreateSolidBrush(paintColor);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void pumpFor(DWORD milliseconds) {
  DWORD end = GetTickCount() + milliseconds;
  while (GetTickCount() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

using testing_support::screenPixel;

TEST(ScreenBed, PaintedWindowIsSeenByScreenBlit) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = solidWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelmoraBedSolid";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"bed", WS_POPUP | WS_VISIBLE, 100, 120, 240, 160,
                              nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(hwnd, nullptr);
  UpdateWindow(hwnd);
  pumpFor(500);

  uint32_t expected = (GetRValue(paintColor) << 16) | (GetGValue(paintColor) << 8) | GetBValue(paintColor);
  EXPECT_EQ(screenPixel(220, 200), expected);
  // Outside the window the desktop shows, not the window's colour.
  EXPECT_NE(screenPixel(20, 20), expected);

  DestroyWindow(hwnd);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST(ScreenBed, CursorFollowsSetCursorPos) {
  struct Case {
    int x, y;
  };
  for (Case c : {Case{10, 20}, Case{640, 480}, Case{1919, 1079}}) {
    ASSERT_TRUE(SetCursorPos(c.x, c.y));
    POINT at{};
    ASSERT_TRUE(GetCursorPos(&at));
    EXPECT_EQ(at.x, c.x);
    EXPECT_EQ(at.y, c.y);
  }
}

}  // namespace
