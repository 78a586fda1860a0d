#include "ui/ui_shell_windows.h"

#include "base/user_text.h"
#include "session/window_messages.h"
#include "ui/tray_windows.h"

namespace host {

void uiShell::post(unsigned message) {
  if (HWND hwnd = mainHwnd.load()) PostMessageW(hwnd, message, 0, 0);
}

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
