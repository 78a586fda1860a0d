// What the windows of the interface share, and the interface's face to the
// worker threads (it is their uiBridge). Main makes one for the process and
// passes it down: to the sessions as their uiBridge and to runUI. The main
// window, the tray icon and the approval popup reach the values they share
// here instead of through one another.
//
// Members marked "window thread" belong to the user-interface thread; the
// rest may be used from any thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/one_shot.h"
#include "clip/clipboard_access.h"
#include "session/host_state.h"
#include "session/ui_bridge.h"
#include "stream/screen_source.h"
#include "ui/approval_input.h"
#include "ui/ui_toolkit_windows.h"

namespace host {

// What the main window asks of the sessions, handed to runUI by main. The
// buttons' actions run on a worker thread of their own, never on the window
// thread; clipboardChanged is called on the window thread and must return
// at once (main hands the reading to its one clipboard worker).
struct mainActions {
  std::function<void()> sendFile;          // the send-file button
  std::function<void()> kick;              // the end-viewing button
  std::function<void()> clipboardChanged;  // every change of the clipboard
};

// The main window's own state (window thread).
struct mainUI {
  winCtl mainCtl;
  std::string idText;
  std::string idShown;
  mainActions actions;
  UINT taskbarMsg = 0;
  bool closeHintShown = false;
  std::uint64_t lastFrames = 0;
  // ticks of the copy notice's timer since the last click on "copy"
  unsigned copyChecks = 0;
};

// The open approval popup (window thread).
struct approvalPopup {
  HWND hwnd = nullptr;
  std::optional<approvalQuestion> question;  // what it asks; none once answered
  winCtl ctl;
  std::chrono::steady_clock::time_point shownAt{};    // when its question went up
  std::chrono::steady_clock::time_point soundedAt{};  // its last beep and balloon
};

struct uiShell final : uiBridge {
  uiShell(hostState& shown, screenSource& source, clipboardAccess& clip,
          const std::atomic<std::uint64_t>* frames = nullptr)
      : state(shown), screen(source), clipboard(clip), framesSent(frames) {}
  uiShell(const uiShell&) = delete;
  uiShell& operator=(const uiShell&) = delete;

  // Each posts its message (ui/window_messages.h) to the main window once
  // it exists; never waits.
  void stateChanged() override;
  void refresh() override;
  // A tray balloon titled with the program's name, if the tray icon exists.
  void balloon(const std::string& text) override;
  // Queues the question for the window thread's popup and posts msgApprove
  // once; questions that come faster than the window takes them replace
  // one another in the queue.
  bool showApproval(approvalQuestion question) override;
  // Drops the question from the queue, or posts msgCancelApproval for the
  // popup that shows it.
  void withdrawApproval(std::uint64_t ticket) override;

  hostState& state;                              // what the window shows; it tells this bridge of changes
  screenSource& screen;                          // the source of screen geometry
  clipboardAccess& clipboard;                    // the copy-ID button writes here
  const std::atomic<std::uint64_t>* framesSent;  // counted by the capture loop; may be null
  std::atomic<HWND> mainHwnd{nullptr};           // 0 until the window exists
  // A state or refresh message is posted and not yet handled: further
  // changes ride on it, so a flood of changes costs the window one message
  // of each kind. The window clears the flag before it reads the state.
  std::atomic<bool> statePosted{false};
  std::atomic<bool> refreshPosted{false};
  std::atomic<bool> trayOK{false};  // the tray icon was added; balloons need it
  oneShot ready;                    // the main window and the tray exist
  // The hand-off of questions to the window thread: the newest question
  // not taken yet, the ticket of the one the window took (0 when none), and
  // the one to take down when the window gets to it; all under approvalMu.
  std::mutex approvalMu;
  std::optional<approvalQuestion> queuedQuestion;
  std::uint64_t shownTicket = 0;
  std::uint64_t withdrawnTicket = 0;
  std::atomic<bool> approvePosted{false};                 // a msgApprove waits to be handled
  std::chrono::nanoseconds popupGuard = popupInputGuard;  // window thread: no input answers the popup this soon
  mainUI main;                                            // window thread
  approvalPopup popup;                                    // window thread
};

// Follows the Windows theme for the main window and the popup; true when it
// changed. Window thread.
bool refreshTheme(uiShell& shell);

}  // namespace host
