// The connection approval popup. Everything here runs on the user-interface
// thread; the asking side is the shell's askApproval.
#pragma once

#include <windows.h>

#include "session/approval_request.h"
#include "ui/ui_toolkit_windows.h"

namespace host {

struct uiShell;

// Hot-spot ids of the popup.
inline constexpr int hotAllow = 11;
inline constexpr int hotRefuse = 12;

// Opens the popup for the request waiting in the shell's slot, if any.
void showApproval(uiShell& shell);
// Closes the open popup, if any, with the answer.
void closeApproval(uiShell& shell, bool ok);
LRESULT CALLBACK approveProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void paintApproval(uiShell& shell, HWND hwnd);
void drawApproval(painter& p, int width, int height, const approvalReq& req);

}  // namespace host
