#include "ui/ui_shell_windows.h"

#include "base/user_text.h"
#include "ui/tray_windows.h"
#include "ui/window_messages.h"

namespace host {

namespace {

void postTo(const std::atomic<HWND>& window, unsigned message) {
  if (HWND hwnd = window.load()) PostMessageW(hwnd, message, 0, 0);
}

// Posts the message unless one is already waiting to be handled.
void postOnce(const std::atomic<HWND>& window, std::atomic<bool>& posted, unsigned message) {
  HWND hwnd = window.load();
  if (!hwnd || posted.exchange(true)) return;
  if (!PostMessageW(hwnd, message, 0, 0)) posted.store(false);
}

}  // namespace

void uiShell::stateChanged() { postOnce(mainHwnd, statePosted, msgState); }
void uiShell::refresh() { postOnce(mainHwnd, refreshPosted, msgRefresh); }

void uiShell::balloon(const std::string& text) {
  if (trayOK.load()) trayBalloon(*this, programTitleText, text);
}

bool uiShell::showApproval(approvalQuestion question) {
  // The interface ran but has no window: nothing will ever show it.
  if (ready.isSet() && mainHwnd.load() == nullptr) return false;
  {
    std::lock_guard lock(approvalMu);
    queuedQuestion = std::move(question);
  }
  // Before the window exists, runUI posts the message once it does.
  postOnce(mainHwnd, approvePosted, msgApprove);
  return true;
}

void uiShell::withdrawApproval(std::uint64_t ticket) {
  {
    std::lock_guard lock(approvalMu);
    if (queuedQuestion && queuedQuestion->ticket == ticket) {
      // A popup still up shows a question this one replaced: it goes too.
      queuedQuestion.reset();
      if (shownTicket == 0) return;
      withdrawnTicket = shownTicket;
    } else if (shownTicket == ticket) {
      withdrawnTicket = ticket;
    } else {
      return;
    }
  }
  postTo(mainHwnd, msgCancelApproval);
}

bool refreshTheme(uiShell& shell) { return refreshTheme({shell.mainHwnd.load(), shell.popup.hwnd}); }

}  // namespace host
