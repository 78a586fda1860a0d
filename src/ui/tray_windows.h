// The notification-area icon: state icon, tooltip, balloons and the
// right-click menu. User-interface thread, except trayBalloon, which worker
// threads reach through the shell's balloon (it only reads the main
// window's handle).
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

struct uiShell;

// Tray menu command ids; the main window carries them out.
inline constexpr int cmdOpen = 101;
inline constexpr int cmdAutostart = 102;
inline constexpr int cmdRestartAdmin = 103;
inline constexpr int cmdQuit = 104;

// The program's copy of NOTIFYICONDATAW, full x64 layout (976 bytes).
struct notifyIconData {
  std::uint32_t Size;
  HWND Hwnd;
  std::uint32_t ID;
  std::uint32_t Flags;
  std::uint32_t CallbackMessage;
  HICON Icon;
  wchar_t Tip[128];
  std::uint32_t State;
  std::uint32_t StateMask;
  wchar_t Info[256];
  std::uint32_t Version;
  wchar_t InfoTitle[64];
  std::uint32_t InfoFlags;
  GUID GuidItem;
  HICON BalloonIcon;
};

static_assert(sizeof(notifyIconData) == 976 && sizeof(NOTIFYICONDATAW) == 976);
static_assert(offsetof(notifyIconData, Hwnd) == 8 && offsetof(NOTIFYICONDATAW, hWnd) == 8);
static_assert(offsetof(notifyIconData, ID) == 16 && offsetof(NOTIFYICONDATAW, uID) == 16);
static_assert(offsetof(notifyIconData, Flags) == 20 && offsetof(NOTIFYICONDATAW, uFlags) == 20);
static_assert(offsetof(notifyIconData, CallbackMessage) == 24 && offsetof(NOTIFYICONDATAW, uCallbackMessage) == 24);
static_assert(offsetof(notifyIconData, Icon) == 32 && offsetof(NOTIFYICONDATAW, hIcon) == 32);
static_assert(offsetof(notifyIconData, Tip) == 40 && offsetof(NOTIFYICONDATAW, szTip) == 40);
static_assert(offsetof(notifyIconData, State) == 296 && offsetof(NOTIFYICONDATAW, dwState) == 296);
static_assert(offsetof(notifyIconData, StateMask) == 300 && offsetof(NOTIFYICONDATAW, dwStateMask) == 300);
static_assert(offsetof(notifyIconData, Info) == 304 && offsetof(NOTIFYICONDATAW, szInfo) == 304);
static_assert(offsetof(notifyIconData, Version) == 816 && offsetof(NOTIFYICONDATAW, uVersion) == 816);
static_assert(offsetof(notifyIconData, InfoTitle) == 820 && offsetof(NOTIFYICONDATAW, szInfoTitle) == 820);
static_assert(offsetof(notifyIconData, InfoFlags) == 948 && offsetof(NOTIFYICONDATAW, dwInfoFlags) == 948);
static_assert(offsetof(notifyIconData, GuidItem) == 952 && offsetof(NOTIFYICONDATAW, guidItem) == 952);
static_assert(offsetof(notifyIconData, BalloonIcon) == 968 && offsetof(NOTIFYICONDATAW, hBalloonIcon) == 968);

// An all-zero record for the main window's one icon.
[[nodiscard]] notifyIconData trayData(const uiShell& shell);
[[nodiscard]] std::string trayTip(const uiShell& shell);
[[nodiscard]] bool trayAdd(const uiShell& shell);
void trayModify(const uiShell& shell);
void trayBalloon(const uiShell& shell, std::string_view title, std::string_view text);
void trayRemove(const uiShell& shell);
// Shows the menu at the pointer; the command chosen, or 0.
[[nodiscard]] int trayMenu(const uiShell& shell);

}  // namespace host
