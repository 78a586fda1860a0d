// The main window: the host's face to the local user, its message loop and
// the dispatch of tray commands and approval messages. Everything here runs
// on the user-interface thread (the start-up thread, from runUI on).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host/ui_toolkit_windows.h"

namespace host {

struct stateView;

// Hot-spot ids of the main window.
inline constexpr int hotCopy = 1;
inline constexpr int hotSendFile = 2;
inline constexpr int hotKick = 3;
inline constexpr int hotAutostart = 4;
inline constexpr int hotRestart = 5;

// Tray menu command ids.
inline constexpr int cmdOpen = 101;
inline constexpr int cmdAutostart = 102;
inline constexpr int cmdRestartAdmin = 103;
inline constexpr int cmdQuit = 104;

// Window globals of the user-interface thread.
struct mainUI {
  winCtl mainCtl;
  std::string idText;
  std::string idShown;
  std::function<void()> sendFileAction;
  std::function<void()> kickAction;
  UINT taskbarMsg = 0;
  bool closeHintShown = false;
  std::uint64_t lastFrames = 0;
};
[[nodiscard]] mainUI& ui();

// Runs the interface until the main window is destroyed.
void runUI(const std::string& id, bool startInTray, std::function<void()> sendFileAction,
           std::function<void()> kickAction);

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void paintMain(HWND hwnd);
void drawMain(painter& p, int width, int height, const stateView& view);
void onClick(int id);
void onCommand(int id);
void showWindow();
void onTimer();
void applyState();
// Follows the Windows theme for both windows; true when it changed.
bool refreshTheme();
// Relaunches elevated and, on success, ends this process.
void restartAsAdmin();

}  // namespace host
