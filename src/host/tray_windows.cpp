#include "host/tray_windows.h"

#include <algorithm>

#include "host/autostart_windows.h"
#include "host/host_state.h"
#include "host/icons_windows.h"
#include "host/main_window_windows.h"
#include "host/ui_globals_windows.h"
#include "host/ui_text.h"
#include "host/utf16.h"
#include "host/window_messages.h"

namespace host {
namespace {

constexpr UINT trayIconId = 1;

bool notify(DWORD operation, notifyIconData& data) {
  return Shell_NotifyIconW(operation, reinterpret_cast<NOTIFYICONDATAW*>(&data)) != FALSE;
}

void fillIconAndTip(notifyIconData& data) {
  data.Icon = getIcon(GetSystemMetrics(SM_CXSMICON), currentState());
  copyU16(data.Tip, trayTip());
}

}  // namespace

notifyIconData trayData() {
  notifyIconData data{};
  data.Size = sizeof(notifyIconData);
  data.Hwnd = mainHwnd.load();
  data.ID = trayIconId;
  return data;
}

std::string trayTip() {
  return trayTipText(currentState(), ui().idShown);
}

bool trayAdd() {
  notifyIconData data = trayData();
  data.Flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.CallbackMessage = msgTray;
  fillIconAndTip(data);
  return notify(NIM_ADD, data);
}

void trayModify() {
  notifyIconData data = trayData();
  data.Flags = NIF_ICON | NIF_TIP;
  fillIconAndTip(data);
  notify(NIM_MODIFY, data);
}

void trayBalloon(std::string_view title, std::string_view text) {
  notifyIconData data = trayData();
  data.Flags = NIF_INFO;
  copyU16(data.InfoTitle, title);
  copyU16(data.Info, text);
  data.InfoFlags = NIIF_INFO;
  notify(NIM_MODIFY, data);
}

void trayRemove() {
  notifyIconData data = trayData();
  notify(NIM_DELETE, data);
}

void trayMenu() {
  HWND hwnd = mainHwnd.load();
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, cmdOpen, widen("창 열기").c_str());
  AppendMenuW(menu, autostartEnabled() ? MF_CHECKED : MF_STRING, cmdAutostart,
              widen("Windows 시작 시 자동 실행").c_str());
  if (!isAdmin()) AppendMenuW(menu, MF_STRING, cmdRestartAdmin, widen("관리자 권한으로 다시 시작").c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, L"");
  AppendMenuW(menu, MF_STRING, cmdQuit, widen("종료").c_str());
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(hwnd);
  int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr));
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen != 0) onCommand(chosen);
}

}  // namespace host
