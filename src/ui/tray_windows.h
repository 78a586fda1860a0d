// The notification-area icon: state icon, tooltip, balloons and the
// right-click menu. User-interface thread, except trayBalloon, which worker
// threads reach through the shell's balloon (it only reads the main
// window's handle).
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>

namespace host {

struct uiShell;

// Tray menu command ids; the main window carries them out.
inline constexpr int cmdOpen = 101;
inline constexpr int cmdAutostart = 102;
inline constexpr int cmdRestartAdmin = 103;
inline constexpr int cmdQuit = 104;

// An all-zero record for the main window's one icon.
[[nodiscard]] NOTIFYICONDATAW trayData(const uiShell& shell);
[[nodiscard]] std::string trayTip(const uiShell& shell);
[[nodiscard]] bool trayAdd(const uiShell& shell);
void trayModify(const uiShell& shell);
void trayBalloon(const uiShell& shell, std::string_view title, std::string_view text);
void trayRemove(const uiShell& shell);
// Shows the menu at the pointer; the command chosen, or 0.
[[nodiscard]] int trayMenu(const uiShell& shell);

}  // namespace host
