// The notification-area icon: state icon, tooltip, balloons and the
// right-click menu. User-interface thread, except trayBalloon, which the
// relay session also calls (it only reads the main window's handle).
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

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
[[nodiscard]] notifyIconData trayData();
[[nodiscard]] std::string trayTip();
[[nodiscard]] bool trayAdd();
void trayModify();
void trayBalloon(std::string_view title, std::string_view text);
void trayRemove();
void trayMenu();

}  // namespace host
