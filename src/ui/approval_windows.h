// The connection approval popup. Everything here runs on the user-interface
// thread; questions come through the shell's showApproval and
// withdrawApproval, and answers go back through each question's reply.
#pragma once

#include <windows.h>

#include "session/ui_bridge.h"
#include "ui/ui_toolkit_windows.h"

namespace host {

struct uiShell;

// Hot-spot ids of the popup.
inline constexpr int hotAllow = 11;
inline constexpr int hotRefuse = 12;

// Shows the question waiting in the shell's queue, if any: in a new popup,
// or in the one on screen, whose question it replaces (that one gets no
// reply: whoever asked settled it when it put up the newer one).
void showApproval(uiShell& shell);
// Closes the open popup, if any, answering its question.
void closeApproval(uiShell& shell, bool ok);
// Closes the open popup without a reply if its question was withdrawn.
void withdrawnApproval(uiShell& shell);
LRESULT CALLBACK approveProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void paintApproval(uiShell& shell, HWND hwnd);
void drawApproval(painter& p, int width, int height, const approvalQuestion& question);

}  // namespace host
