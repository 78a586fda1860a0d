/*
 * Drives the tray's context menu, the icon's clicks and the theme switch on the running interface.
 * A menu is opened by posting the tray callback message with a mouse code in lParam and then
 * waiting for its window to be visible. It is driven with keys typed from the X side through
 * xdotool, once a window of the interface's thread is in front. The theme test writes the per-user
 * AppsUseLightTheme value, sends WM_SETTINGCHANGE, and reads main-window client pixels for the
 * background and card colours.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ui/autostart_windows.h"
#include "ui/main_window_windows.h"
#include "ui/ui_shell_windows.h"
#include "ui/window_messages.h"
#include "ui_harness.h"

namespace uitest {
namespace {

using namespace std::chrono_literals;

HWND openTrayMenu() {
  // lParam carries the mouse message, as the shell's tray callback would. The wait's result is not
  // checked, so a menu that never shows comes back null and callers assert on it.
  PostMessageW(mainWindow(), host::msgTray, 0, WM_RBUTTONUP);
  HWND menu = nullptr;
  waitFor([&] {
    menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu);
  });
  // keys typed from now on reach the menu's loop
  EXPECT_TRUE(interfaceInFront());
  return menu;
}

std::wstring itemText(HMENU menu, int position) {
  wchar_t text[128] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
  return text;
}

TEST(TrayMenu, ItemsFlagsAndOpenWindow) {
  // Closing hides the window while the tray icon exists.
  PostMessageW(mainWindow(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(waitFor([] { return !IsWindowVisible(mainWindow()); }));
  EXPECT_TRUE(waitFor([] { return shell().main.closeHintShown; }));

  host::setAutostart(true);
  HWND window = openTrayMenu();
  ASSERT_NE(window, nullptr);
  // MN_GETHMENU asks the menu window for its HMENU, so item texts and states can be read by
  // position.
  auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
  ASSERT_NE(menu, nullptr);
  bool admin = host::isAdmin();
  // A process already elevated has no restart-as-administrator item, so the item count and the
  // separator's position each drop by one.
  ASSERT_EQ(GetMenuItemCount(menu), admin ? 4 : 5);
  EXPECT_EQ(itemText(menu, 0), L"창 열기");
  EXPECT_EQ(itemText(menu, 1), L"Windows 시작 시 자동 실행");
  EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_CHECKED);
  int next = 2;
  if (!admin) {
    EXPECT_EQ(itemText(menu, next++), L"관리자 권한으로 다시 시작");
  }
  EXPECT_TRUE(GetMenuState(menu, static_cast<UINT>(next++), MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(itemText(menu, next), L"종료");
  saveWindowShot(window, "tray-menu.bmp");

  // The first item brings the window back.
  ASSERT_TRUE(xdotool("key Down Return"));
  EXPECT_TRUE(waitFor([] { return IsWindowVisible(mainWindow()) != FALSE; }));
  // Autostart is turned off again so that the second menu shows item 1 unchecked.
  host::setAutostart(false);

  // Dismissed without a choice: nothing happens.
  window = openTrayMenu();
  ASSERT_NE(window, nullptr);
  auto unchecked = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
  EXPECT_FALSE(GetMenuState(unchecked, 1, MF_BYPOSITION) & MF_CHECKED);
  ASSERT_TRUE(xdotool("key Escape"));
  EXPECT_TRUE(waitFor(
      [] { return FindWindowW(L"#32768", nullptr) == nullptr || !IsWindowVisible(FindWindowW(L"#32768", nullptr)); }));
  EXPECT_TRUE(IsWindowVisible(mainWindow()));
}

TEST(TrayMenu, DoubleClickOnTheIconShowsTheWindow) {
  PostMessageW(mainWindow(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(waitFor([] { return !IsWindowVisible(mainWindow()); }));
  PostMessageW(mainWindow(), host::msgTray, 0, WM_LBUTTONUP);  // a single click does nothing
  // There is no condition to wait for when nothing should happen, so a fixed pause gives the
  // posted click time to be handled.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(IsWindowVisible(mainWindow()));
  PostMessageW(mainWindow(), host::msgTray, 0, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(waitFor([] { return IsWindowVisible(mainWindow()) != FALSE; }));
}

// As Windows announces an app-mode switch (a message with a text pointer
// cannot be posted).
void broadcastThemeChange() {
  DWORD_PTR result = 0;
  // Waits at most 2000 ms for the window. The result is ignored, because the test judges by pixels
  // instead.
  SendMessageTimeoutW(mainWindow(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"), SMTO_NORMAL,
                      2000, &result);
}

TEST(Theme, FollowsTheAppsUseLightThemeSetting) {
  const wchar_t* path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  DWORD zero = 0;
  // A zero value asks for dark apps. Deleting the value afterwards brings back the light theme the
  // other tests expect.
  RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero);
  EXPECT_TRUE(host::systemTheme().dark);
  broadcastThemeChange();
  // (17, 19, 24) is the dark background expected at client point (5, 5) once the window has
  // repainted.
  EXPECT_TRUE(waitFor([] { return clientPixel(mainWindow(), 5, 5) == rgbOf(17, 19, 24); }));
  EXPECT_EQ(clientPixel(mainWindow(), 180, 100), rgbOf(27, 31, 39)) << "dark card face";
  saveWindowShot(mainWindow(), "main-dark.bmp");

  RegDeleteValueW(key, L"AppsUseLightTheme");
  RegCloseKey(key);
  broadcastThemeChange();
  EXPECT_TRUE(waitFor([] { return clientPixel(mainWindow(), 5, 5) == rgbOf(243, 244, 246); }));
}

}  // namespace
}  // namespace uitest
