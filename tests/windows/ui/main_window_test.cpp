/*
 * Checks the host's main window as the shared test shell shows it: its size, place, title and
 * grouped ID, the colours drawn for each connection state, and what the copy button, autostart
 * switch and a disabled button do when clicked. Colours are read back as client pixels at fixed
 * points and compared with rgbOf values or the light theme. Tests set the state they need on
 * shell().state and wait for the window to redraw before sampling. Autostart is turned off again
 * by the tests that turn it on.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ui/autostart_windows.h"
#include "session/host_state.h"
#include "ui/main_window_windows.h"
#include "base/os.h"
#include "ui/ui_theme.h"
#include "ui_harness.h"

namespace uitest {
namespace {

using namespace std::chrono_literals;

// Puts a theme colour in the same form as clientPixel's result so the two can be compared
// directly.
std::uint32_t colorPixel(host::color c) { return rgbOf(c.r, c.g, c.b); }

// Gives an empty string when the clipboard cannot be opened or holds no Unicode text. The
// clipboard is closed whenever it was opened.
std::wstring clipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

TEST(MainWindow, CentredWithTitleAndGroupedID) {
  HWND hwnd = mainWindow();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_EQ(std::wstring(title), L"Velmora원격지원");
  wchar_t className[64] = {};
  GetClassNameW(hwnd, className, 64);
  EXPECT_EQ(std::wstring(className), L"VelmoraWnd");

  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 360);  // 96 DPI
  EXPECT_EQ(client.bottom, 540);
  RECT outer;
  GetWindowRect(hwnd, &outer);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(outer.left, (sw - (outer.right - outer.left)) / 2);
  // The window is centred on both axes, unlike the approval popup, which sits a third of the way
  // down.
  EXPECT_EQ(outer.top, (sh - (outer.bottom - outer.top)) / 2);
  EXPECT_EQ(shell().main.idShown, "123 456 789");
}

TEST(MainWindow, WaitingStateColours) {
  shell().state.setState(host::connState::waiting, "");
  HWND hwnd = mainWindow();
  const host::theme& th = host::lightTheme;  // the prefix sets no app theme
  // Waiting for the green dot first means the pixels and the shot show the waiting state and not
  // whatever state an earlier test left.
  ASSERT_TRUE(waitFor([&] { return clientPixel(hwnd, 40, 112) == rgbOf(34, 197, 94); }));
  saveWindowShot(hwnd, "main-state1.bmp");

  EXPECT_EQ(clientPixel(hwnd, 5, 5), colorPixel(th.bg));
  EXPECT_EQ(clientPixel(hwnd, 180, 76), colorPixel(th.border)) << "state card outline";
  EXPECT_EQ(clientPixel(hwnd, 180, 100), colorPixel(th.card)) << "state card face";
  EXPECT_EQ(clientPixel(hwnd, 180, 160), colorPixel(th.border)) << "ID card outline";
  EXPECT_EQ(clientPixel(hwnd, 256, 191), colorPixel(th.btn)) << "copy button face";
  std::uint32_t kickFace = clientPixel(hwnd, 190, 307);
  // A face that is neither the danger colour nor the background shows the button is drawn, but in
  // its disabled look.
  EXPECT_NE(kickFace, colorPixel(th.danger)) << "the end-connection button is drawn disabled";
  EXPECT_NE(kickFace, colorPixel(th.bg));
  // The ID is drawn in the text colour somewhere in its box.
  bool idInk = false;
  // Scans the row at y 215 for any pixel in the text colour and stops at the first, so the glyphs'
  // exact place does not matter.
  for (int x = 34; x < 254 && !idInk; ++x) idInk = clientPixel(hwnd, x, 215) == colorPixel(th.text);
  EXPECT_TRUE(idInk);
}

TEST(MainWindow, StatesChangeTheDot) {
  HWND hwnd = mainWindow();
  struct Row {
    host::connState state;
    std::uint32_t dot;
  };
  for (Row r : {Row{host::connState::asking, rgbOf(245, 158, 11)}, Row{host::connState::viewing, rgbOf(59, 130, 246)},
                Row{host::connState::offline, rgbOf(239, 68, 68)}, Row{host::connState::waiting, rgbOf(34, 197, 94)}}) {
    // Only asking and viewing come with a peer address; the other states get an empty one.
    const bool peer = r.state == host::connState::asking || r.state == host::connState::viewing;
    shell().state.setState(r.state, peer ? "10.0.0.9" : "");
    // The state's number names the failing row here and the shot file below.
    EXPECT_TRUE(waitFor([&] { return clientPixel(hwnd, 40, 112) == r.dot; })) << static_cast<int>(r.state);
    bool danger = clientPixel(hwnd, 190, 307) == colorPixel(host::lightTheme.danger);
    EXPECT_EQ(danger, r.state == host::connState::viewing) << "the end-connection button is red only while viewing";
    saveWindowShot(hwnd, "main-state" + std::to_string(static_cast<int>(r.state)) + ".bmp");
  }
}

TEST(MainWindow, CopyButtonPutsTheIDWithoutSpaces) {
  HWND hwnd = mainWindow();
  const POINT copy = clientPoint(hwnd, 290, 191);
  // Confirms the point lands on this window and can take input, so a click that misses is not
  // mistaken for a button that does nothing.
  ASSERT_TRUE(canTakeInput(hwnd, copy));
  const DWORD before = GetClipboardSequenceNumber();
  clickAt(copy, 0);
  // The notice shows once the clipboard took the ID, not before.
  ASSERT_TRUE(waitFor([] { return shell().state.snapshot().copied; }));
  // A changed sequence number shows the clipboard was written, not just that the notice was set.
  EXPECT_NE(GetClipboardSequenceNumber(), before);
  // Read once Wine's clipboard manager has let go of it.
  EXPECT_TRUE(waitFor([] { return clipboardText() == L"123456789"; }));
}

TEST(MainWindow, AutostartSwitchWritesAndDeletesTheRunValue) {
  // Starting from off makes the first click turn autostart on.
  host::setAutostart(false);
  HWND hwnd = mainWindow();
  const POINT toggle = clientPoint(hwnd, 200, 366);
  ASSERT_TRUE(canTakeInput(hwnd, toggle));
  clickAt(toggle, 0);
  ASSERT_TRUE(waitFor([] { return host::autostartEnabled(); }));

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, host::runKeyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
  wchar_t data[1024] = {};
  DWORD type = 0, size = sizeof data;
  ASSERT_EQ(RegQueryValueExW(key, host::autostartValueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The stored command is the quoted program path followed by -tray.
  std::wstring expected = L"\"" + host::os::programPath()->wstring() + L"\" -tray";
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(data), expected);
  EXPECT_EQ(size, (expected.size() + 1) * sizeof(wchar_t)) << "the stored size counts the NUL";

  clickAt(toggle, 0);
  EXPECT_TRUE(waitFor([] { return !host::autostartEnabled(); }));
  host::setAutostart(false);  // off when already off changes nothing
  EXPECT_FALSE(host::autostartEnabled());
}

TEST(MainWindow, DisabledButtonsDoNotClick) {
  shell().state.setState(host::connState::waiting, "");
  host::setAutostart(false);
  HWND hwnd = mainWindow();
  const POINT sendFile = clientPoint(hwnd, 96, 307);  // "파일 보내기" while not viewing
  // drawn disabled: the waiting state has reached the window
  ASSERT_TRUE(waitFor([&] { return clientPixel(hwnd, 40, 112) == rgbOf(34, 197, 94); }));
  ASSERT_TRUE(canTakeInput(hwnd, sendFile));
  // An unchanged count afterwards shows the disabled button's click ran no action.
  const int before = sendFileActions.load();
  clickAt(sendFile, 0);
  // Input is handled in order: once a later click on the switch has taken
  // effect, the first one has been handled too.
  clickAt(clientPoint(hwnd, 200, 366), 0);
  ASSERT_TRUE(waitFor([] { return host::autostartEnabled(); }));
  EXPECT_EQ(sendFileActions.load(), before);
  // Leaves autostart off for the tests that follow.
  host::setAutostart(false);
}

}  // namespace
}  // namespace uitest
