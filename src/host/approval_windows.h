// The connection approval popup and the hand-off between the task that asks
// and the window thread that shows. askApproval runs on a worker task and
// blocks it; everything else here runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "host/ui_toolkit_windows.h"

namespace host {

// One pending question, shared by the asking task and the window thread.
struct approvalReq {
  std::string ip;
  std::chrono::steady_clock::time_point deadline;
  std::promise<bool> res;  // the one answer: true allowed, false refused
  std::once_flag once;

  // Delivers the answer; any later call does nothing; never blocks.
  void finish(bool ok);
};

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
