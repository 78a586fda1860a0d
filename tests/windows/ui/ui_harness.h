// The interface under test runs for real: one user-interface thread with
// the main window, tray and message loop for the whole test program, driven
// from the test thread with posted messages and injected input, and looked
// at through screen pixels.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/ui_shell_windows.h"

namespace uitest {

inline constexpr char testID[] = "123456789";

// Polls until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Screen pixel as (r << 16) | (g << 8) | b.
std::uint32_t screenPixel(int x, int y);
constexpr std::uint32_t rgbOf(int r, int g, int b) {
  return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

// A client-area point of the window in screen coordinates, given in DIP at 96 DPI.
POINT clientPoint(HWND hwnd, int x, int y);
std::uint32_t clientPixel(HWND hwnd, int x, int y);

// Waits until the window can take a click at the point: shown, in front
// and not covered there by another window. Input sent earlier goes to
// whatever window Wine had in front at that moment.
[[nodiscard]] bool canTakeInput(HWND hwnd, POINT at);

// Waits until a window of the interface's thread is in front, so that keys
// typed now reach it (a menu's loop, for one).
[[nodiscard]] bool interfaceInFront();

// Input as the person at the PC (extra info 0) or as the host replaying a
// viewer (extra info = the injected-input marker). The click waits until
// the pointer is at the point before pressing.
void pressKey(WORD vk, ULONG_PTR extra);
void clickAt(POINT at, ULONG_PTR extra);

// Input from the X side, as a real keyboard would give it.
bool xdotool(const std::string& arguments);

// Saves the window's screen area as a BMP file beside the test program
// (under the build tree, whatever the working folder).
void saveWindowShot(HWND hwnd, const std::string& name);

// The interface's shell, as main would make it, for the whole test program.
host::uiShell& shell();

HWND mainWindow();
// Times the main window's "send a file" action ran.
extern std::atomic<int> sendFileActions;
HWND findPopup();

}  // namespace uitest
