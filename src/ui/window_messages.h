// Private messages of the main window (WM_APP = 0x8000 and up), all posted
// with both parameters 0 except the tray icon's callback. The worker
// threads never see these numbers: they call the uiShell's bridge methods,
// which post them.
#pragma once

namespace host {

inline constexpr unsigned msgTray = 0x8001;            // tray icon callback
inline constexpr unsigned msgState = 0x8003;           // connection state changed
inline constexpr unsigned msgRefresh = 0x8004;         // shown content changed
inline constexpr unsigned msgApprove = 0x8005;         // a question waits to be shown
inline constexpr unsigned msgCancelApproval = 0x8006;  // a question on screen was withdrawn

}  // namespace host
