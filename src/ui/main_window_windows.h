// The main window: the host's face to the local user, its message loop and
// the dispatch of tray commands and approval messages. Everything here runs
// on the user-interface thread (the start-up thread, from runUI on).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/ui_toolkit_windows.h"

namespace host {

struct stateView;
struct uiShell;
struct mainActions;

// Hot-spot ids of the main window.
inline constexpr int hotCopy = 1;
inline constexpr int hotSendFile = 2;
inline constexpr int hotKick = 3;
inline constexpr int hotAutostart = 4;
inline constexpr int hotRestart = 5;

// Runs the interface until the main window is destroyed.
void runUI(uiShell& shell, const std::string& id, bool startInTray, mainActions actions);

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void paintMain(uiShell& shell, HWND hwnd);
void drawMain(painter& p, int width, int height, const stateView& view, const std::string& idShown);
void onClick(uiShell& shell, int id);
void onCommand(uiShell& shell, int id);
void showWindow(uiShell& shell);
void onTimer(uiShell& shell);
void applyState(uiShell& shell);
// Relaunches elevated and, on success, ends this process.
void restartAsAdmin(uiShell& shell);

}  // namespace host
