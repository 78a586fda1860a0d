#include "ui/ui_shell_windows.h"

#include "base/user_text.h"
#include "ui/tray_windows.h"
#include "ui/window_messages.h"

namespace host {

namespace {

void postTo(const std::atomic<HWND>& window, unsigned message) {
  if (HWND hwnd = window.load()) PostMessageW(hwnd, message, 0, 0);
}

// Posts the message unless one is already waiting to be handled.
void postOnce(const std::atomic<HWND>& window, std::atomic<bool>& posted, unsigned message) {
  HWND hwnd = window.load();
  if (!hwnd || posted.exchange(true)) return;
  if (!PostMessageW(hwnd, message, 0, 0)) posted.store(false);
}

}  // namespace

void uiShell::stateChanged() { postOnce(mainHwnd, statePosted, msgState); }
void uiShell::refresh() { postOnce(mainHwnd, refreshPosted, msgRefresh); }
void uiShell::cancelApproval() { postTo(mainHwnd, msgCancelApproval); }

void uiShell::balloon(const std::string& text) {
  if (trayOK.load()) trayBalloon(*this, programTitleText, text);
}

bool uiShell::askApproval(const std::string& ip) {
  return askThrough(
      pendingApproval, ip, [this] { ready.wait(); },
      [this] {
        // Without a main window the request could only be posted to this
        // thread's own queue, where nothing would ever show it.
        HWND hwnd = mainHwnd.load();
        return hwnd != nullptr && PostMessageW(hwnd, msgApprove, 0, 0) != FALSE;
      });
}

bool refreshTheme(uiShell& shell) { return refreshTheme({shell.mainHwnd.load(), shell.popup.hwnd}); }

}  // namespace host
