// The connection approval popup and the hand-off between the task that asks
// and the window thread that shows. askApproval runs on a worker task and
// blocks it; everything else here runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <string>

#include "host/approval_request.h"
#include "host/ui_toolkit_windows.h"

namespace host {

// Hot-spot ids of the popup.
inline constexpr int hotAllow = 11;
inline constexpr int hotRefuse = 12;

// Worker task: blocks until the local user has answered; true when allowed.
[[nodiscard]] bool askOnPopup(const std::string& ip);

void showApproval();
void closeApproval(bool ok);
[[nodiscard]] HWND approveHwnd();
LRESULT CALLBACK approveProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void paintApproval(HWND hwnd);
void drawApproval(painter& p, int width, int height, const approvalReq& req);

// True when the message being handled was injected for a viewer.
[[nodiscard]] bool injectedByHost();

}  // namespace host
