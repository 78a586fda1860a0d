/*
 * Drives the one notification-area icon through Shell_NotifyIconW. Every call starts from
 * trayData, which names the icon by the main window's handle and trayIconId, and then sets only
 * the fields its uFlags select. trayAdd registers msgTray as the callback and trayModify refreshes
 * the icon and tooltip. trayMenu builds its popup menu afresh on each call.
 */
#include "ui/tray_windows.h"

#include <algorithm>

#include "ui/autostart_windows.h"
#include "session/host_state.h"
#include "ui/icons_windows.h"
#include "ui/ui_shell_windows.h"
#include "base/user_text.h"
#include "base/utf16_windows.h"
#include "ui/window_messages.h"

namespace host {
namespace {

// Together with the window handle, this id is how NIM_MODIFY and NIM_DELETE find the icon NIM_ADD
// created.
constexpr UINT trayIconId = 1;

bool notify(DWORD operation, NOTIFYICONDATAW& data) { return Shell_NotifyIconW(operation, &data) != FALSE; }

void fillIconAndTip(const uiShell& shell, NOTIFYICONDATAW& data) {
  data.hIcon = getIcon(GetSystemMetrics(SM_CXSMICON), shell.state.currentState());
  copyU16(data.szTip, trayTip(shell));
}

}  // namespace

NOTIFYICONDATAW trayData(const uiShell& shell) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(NOTIFYICONDATAW);
  data.hWnd = shell.mainHwnd.load();
  data.uID = trayIconId;
  return data;
}

std::string trayTip(const uiShell& shell) { return trayTipText(shell.state.currentState(), shell.main.idShown); }

bool trayAdd(const uiShell& shell) {
  NOTIFYICONDATAW data = trayData(shell);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = msgTray;
  fillIconAndTip(shell, data);
  return notify(NIM_ADD, data);
}

void trayModify(const uiShell& shell) {
  NOTIFYICONDATAW data = trayData(shell);
  data.uFlags = NIF_ICON | NIF_TIP;
  fillIconAndTip(shell, data);
  notify(NIM_MODIFY, data);
}

void trayBalloon(const uiShell& shell, std::string_view title, std::string_view text) {
  NOTIFYICONDATAW data = trayData(shell);
  // Only NIF_INFO is set, so the balloon leaves the icon and tooltip as they are.
  data.uFlags = NIF_INFO;
  copyU16(data.szInfoTitle, title);
  copyU16(data.szInfo, text);
  data.dwInfoFlags = NIIF_INFO;
  notify(NIM_MODIFY, data);
}

void trayRemove(const uiShell& shell) {
  NOTIFYICONDATAW data = trayData(shell);
  notify(NIM_DELETE, data);
}

int trayMenu(const uiShell& shell) {
  HWND hwnd = shell.mainHwnd.load();
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, cmdOpen, widen(openWindowText).c_str());
  AppendMenuW(menu, autostartEnabled() ? MF_CHECKED : MF_STRING, cmdAutostart, widen(autostartText).c_str());
  // The restart item is offered only to a process that is not already elevated.
  if (!isAdmin()) AppendMenuW(menu, MF_STRING, cmdRestartAdmin, widen(restartAsAdminText).c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, L"");
  AppendMenuW(menu, MF_STRING, cmdQuit, widen(quitText).c_str());
  POINT at{};
  GetCursorPos(&at);
  // The window must be in the foreground before TrackPopupMenu, or the menu stays open after a
  // click elsewhere. The WM_NULL posted after it is the usual companion that lets the menu close
  // properly.
  SetForegroundWindow(hwnd);
  // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, and returns 0 when the menu
  // is dismissed.
  int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr));
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return chosen;
}

}  // namespace host
