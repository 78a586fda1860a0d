// The screen and the X side as a person at the PC would use them, for
// Windows tests: reading a screen pixel and giving real X input.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace testing_support {

// The screen pixel at (x, y) as (r << 16) | (g << 8) | b, read through a DIB
// section; 0xFFFFFFFF when it cannot be read.
inline std::uint32_t screenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 1;
  info.bmiHeader.biHeight = -1;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, 1, 1, screen, x, y, SRCCOPY | CAPTUREBLT);
  GdiFlush();
  std::uint32_t pixel = bits ? *static_cast<std::uint32_t*>(bits) & 0x00FFFFFF : 0xFFFFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixel;
}

// Runs xdotool with the arguments (input from the X side, as a real keyboard
// or mouse would give it); false when it cannot be started.
inline bool xdotool(const std::wstring& arguments) {
  // Wine starts Unix programs given by their Unix path.
  std::wstring command = L"/usr/bin/xdotool " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the X event still travels to Wine
  return true;
}

}  // namespace testing_support
