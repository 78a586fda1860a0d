// Process-wide values of the user interface, shared with worker threads.
// Windows only.
#pragma once

#include <windows.h>

#include <atomic>

#include "host/one_shot.h"

namespace host {

// The main window; 0 until the window exists. Written by the window thread.
extern std::atomic<HWND> mainHwnd;

// Whether the tray icon was added; balloons need it.
extern std::atomic<bool> trayOK;

// Set once the main window and the tray exist; approval requests wait for it.
extern oneShot uiReady;

}  // namespace host
