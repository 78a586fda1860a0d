#include "host/ui_globals_windows.h"

namespace host {

std::atomic<HWND> mainHwnd{nullptr};
std::atomic<bool> trayOK{false};
oneShot uiReady;

}  // namespace host
