/*
 * Implements the harness over one lazily built shell and an interface thread started by a global
 * googletest environment. Pixel helpers map main-window client points to screen coordinates and
 * read them back. Input helpers inject keys and clicks with a caller-given extra info, or go
 * through xdotool. SetUp finishes only once the shell is ready and its first paint is visible,
 * before any test runs; TearDown quits through the tray's quit command and joins the thread.
 */
#include "ui_harness.h"

#include "support/eventually.h"
#include "support/screen_windows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "base/os.h"
#include "clip/clipboard_access_windows.h"
#include "ui/approval_windows.h"
#include "ui/main_window_windows.h"
#include "ui/tray_windows.h"
#include "session/host_state.h"
#include "stream/screen_source_windows.h"
#include "ui/ui_shell_windows.h"
#include "ui/ui_theme.h"

namespace uitest {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return testing_support::eventually(condition, limit);
}

std::uint32_t screenPixel(int x, int y) { return testing_support::screenPixel(x, y); }

POINT clientPoint(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

std::uint32_t clientPixel(HWND hwnd, int x, int y) {
  POINT p = clientPoint(hwnd, x, y);
  return screenPixel(p.x, p.y);
}

void pressKey(WORD vk, ULONG_PTR extra) {
  // Both the down and the up event carry the same extra info, which the header gives as 0 or the
  // injected-input marker.
  keybd_event(static_cast<BYTE>(vk), 0, 0, extra);
  keybd_event(static_cast<BYTE>(vk), 0, KEYEVENTF_KEYUP, extra);
}

bool canTakeInput(HWND hwnd, POINT at) {
  // SetForegroundWindow may not take effect at once, so the wait also requires that the window is
  // the one under the point.
  SetForegroundWindow(hwnd);
  return waitFor([&] { return IsWindowVisible(hwnd) && GetForegroundWindow() == hwnd && WindowFromPoint(at) == hwnd; });
}

bool interfaceInFront() {
  // Threads are compared rather than windows, because a tray menu's window is not the main window
  // but does belong to the interface's thread.
  const DWORD interfaceThread = GetWindowThreadProcessId(mainWindow(), nullptr);
  return waitFor([&] {
    HWND front = GetForegroundWindow();
    return front != nullptr && GetWindowThreadProcessId(front, nullptr) == interfaceThread;
  });
}

void clickAt(POINT at, ULONG_PTR extra) {
  SetCursorPos(at.x, at.y);
  // The wait keeps the press from landing at the pointer's old position. Its result is ignored, so
  // after a timeout the click still happens.
  waitFor([&] {
    POINT now{};
    return GetCursorPos(&now) && now.x == at.x && now.y == at.y;
  });
  mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, extra);
  mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, extra);
}

bool xdotool(const std::string& arguments) {
  // Each char is widened on its own, so only ASCII arguments pass through unchanged.
  return testing_support::xdotool(std::wstring(arguments.begin(), arguments.end()));
}

void saveWindowShot(HWND hwnd, const std::string& name) {
  RECT r;
  GetWindowRect(hwnd, &r);
  // The window rectangle includes the frame and caption, so the shot does too.
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // The negative height makes the rows top-down, and they are written to the file in that order.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
  GdiFlush();
  // The screen has no alpha; make the file opaque for image viewers.
  auto* pixel = static_cast<std::uint8_t*>(bits);
  // Byte 3 of each 32-bit pixel is the alpha byte.
  for (int i = 0; i < w * h; ++i) pixel[i * 4 + 3] = 255;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  // With the 14-byte file header and the 40-byte info header, a 300 x 200 window gives 54 + 240000
  // = 240054 bytes.
  file.bfSize = file.bfOffBits + static_cast<DWORD>(w * h * 4);
  std::ofstream out(host::os::programPath()->parent_path() / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(w) * h * 4);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

host::uiShell& shell() {
  // The shell is made once, on first use, and never freed. The clipboard and state are function
  // statics, so the references the shell keeps stay valid for the whole program.
  static host::uiShell* instance = [] {
    static host::windowsClipboard clipboard;
    static host::hostState state;
    // Clipboard formats are set up before the clipboard is handed to the shell.
    clipboard.initClipboardFormats();
    return new host::uiShell(state, host::windowsScreen(), clipboard);
  }();
  return *instance;
}

// Counted by the first of the three actions SetUp passes to runUI.
std::atomic<int> sendFileActions{0};

HWND mainWindow() { return shell().mainHwnd.load(); }

HWND findPopup() { return FindWindowW(L"VelmoraApprove", nullptr); }

namespace {

// Runs the interface on its own thread for the whole test program and
// quits it through the tray menu's quit command at the end.
class interfaceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The state is attached to the shell before the UI thread starts, so the state already has its
    // shell when runUI begins.
    shell().state.attachUI(&shell());
    thread_ = std::thread([] { host::runUI(shell(), testID, false, {[] { ++sendFileActions; }, [] {}, [] {}}); });
    // Blocks until the UI thread signals ready; the main window handle may still be null at that
    // point, hence the wait that follows.
    shell().ready.wait();
    // The first paint has reached the screen once the background shows.
    const host::color bg = host::lightTheme.bg;
    waitFor([] { return mainWindow() != nullptr; });
    // Neither wait's result is checked, so after a timeout the tests still run and fail on their
    // own checks.
    waitFor([&] { return clientPixel(mainWindow(), 5, 5) == rgbOf(bg.r, bg.g, bg.b); });
  }
  void TearDown() override {
    // The quit command is what makes runUI return on the UI thread; join then waits for that
    // thread to end.
    PostMessageW(shell().mainHwnd.load(), WM_COMMAND, host::cmdQuit, 0);
    thread_.join();
  }

 private:
  std::thread thread_;
};

// Registering at namespace scope adds the environment before the tests run; googletest takes
// ownership of the object.
const auto* environment = ::testing::AddGlobalTestEnvironment(new interfaceEnvironment);

}  // namespace

}  // namespace uitest
