/*
 * Checks the tray icon's life through the shell's tray helpers, and the icon cache. Presence is
 * probed by changing only the tip. The tests add, modify, remove and re-add the icon, and also
 * remove it and then post the TaskbarCreated message, after which the interface must add it back
 * by itself.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "ui/icons_windows.h"
#include "ui/tray_windows.h"
#include "ui/ui_shell_windows.h"
#include "ui_harness.h"

namespace uitest {
namespace {

// NIM_MODIFY fails when no icon with the shell's identity is registered, so a tip-only change
// works as an existence test.
bool trayIconExists() {
  NOTIFYICONDATAW data = host::trayData(shell());
  data.uFlags = NIF_TIP;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST(Tray, AddedAtStartModifiedRemovedAndAddedAgain) {
  EXPECT_TRUE(shell().trayOK.load());
  EXPECT_TRUE(trayIconExists());
  EXPECT_EQ(host::trayTip(shell()).substr(0, std::string("Velmora원격지원 · ").size()), "Velmora원격지원 · ");
  EXPECT_NE(host::trayTip(shell()).find(" · ID 123 456 789"), std::string::npos);
  host::trayModify(shell());
  host::trayBalloon(shell(), "Velmora원격지원", "test");
  host::trayRemove(shell());
  EXPECT_FALSE(trayIconExists());
  EXPECT_TRUE(host::trayAdd(shell()));
  EXPECT_TRUE(trayIconExists());
}

TEST(Tray, ComesBackWhenTheShellAnnouncesItself) {
  host::trayRemove(shell());
  ASSERT_FALSE(trayIconExists());
  PostMessageW(mainWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(waitFor([] { return trayIconExists(); }));
  EXPECT_TRUE(shell().trayOK.load());
}

TEST(Icons, CachedBySizeAndState) {
  HICON a = host::getIcon(16, host::connState::waiting);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(host::getIcon(16, host::connState::waiting), a);
  EXPECT_NE(host::getIcon(32, host::connState::waiting), a);
  EXPECT_NE(host::getIcon(16, host::connState::asking), a);
  // A size of 0 gives no icon, and drawing at size 0 must simply draw nothing.
  EXPECT_EQ(host::getIcon(0, host::connState::waiting), nullptr);
  HDC screen = GetDC(nullptr);
  host::drawIcon(screen, 0, 0, 0, host::connState::waiting);  // nothing to draw, and no failure
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace uitest
