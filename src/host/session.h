// One relay session: the WebSocket connection from the dial to the first
// error, and everything that belongs to it.
//
// Threads: runSession runs on the session loop's thread (later the capture
// loop runs there too); the read task runs readLoop and every message
// handler in arrival order; approval and file tasks run on threads of their
// own. Any of them may call send; data writes are serialised by wmu.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "adapt/controller.h"
#include "adapt/ladder.h"
#include "host/clip_sync.h"
#include "host/error.h"
#include "host/input.h"
#include "host/json_value.h"
#include "host/msg.h"
#include "host/rect.h"
#include "host/shared_slot.h"
#include "host/transfer.h"
#include "host/ws_client.h"

namespace host {

// The -level option, read by every new session. Stored unclamped.
extern std::atomic<std::int64_t> startLevel;

class session : public std::enable_shared_from_this<session> {
 public:
  session(std::shared_ptr<wsConn> conn, std::int64_t level);
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Writes one data message under wmu; the only way to write one.
  [[nodiscard]] error send(messageKind kind, std::string_view data);
  [[nodiscard]] error sendJSON(const jobject& value);
  // Sends {"type":"note","msg":text}; the outcome is ignored.
  void note(std::string_view text);
  // Wakes the capture loop; at most one wake-up is ever pending.
  void poke();
  void setViewing(bool on);

  // The current quality level (JPEG quality, max width, frames per second).
  [[nodiscard]] adapt::Entry level();
  // One frame write took d; true when the level changed.
  [[nodiscard]] bool observe(std::chrono::nanoseconds d);
  // Sets the window's quality text and sends "qual"; a send error is ignored.
  void sendQuality();

  // Capture loop side. Waits until a poke (taking the token), the end of
  // the read task or the deadline, whichever comes first. Once the read
  // task has ended, returns its error every time.
  struct wakeResult {
    bool woken = false;
    std::optional<error> ended;
  };
  [[nodiscard]] wakeResult waitWake(std::chrono::steady_clock::time_point until);
  // Blocks until the read task ended; returns its error.
  [[nodiscard]] error waitReadEnd();

  // Read task.
  void readLoop();
  void onServer(const msg& m);
  void onViewer(const msg& m);
  void onBinary(std::string_view data);

  std::shared_ptr<wsConn> conn;
  std::mutex wmu;
  std::atomic<bool> viewing{false};
  std::atomic<bool> force{false};
  std::mutex qmu;
  adapt::Controller qual;  // guarded by qmu
  std::atomic<bool> qdirty{false};
  std::atomic<std::int32_t> mon{-2};
  sharedSlot<const rect> captureRect;  // set by the capture loop, empty until the first capture
  clipSync clip;
  transfer xfer;
  std::string reqIP;                       // read task only
  std::chrono::steady_clock::time_point since;  // read task only
  std::atomic<bool> approved{false};
  inputReplay input;  // read task only: replays viewer input, remembers what is held

 private:
  void readEnded(error err);
  void approvalTask(std::int64_t rid, std::string ip);

  std::mutex eventMu_;
  std::condition_variable eventCv_;
  bool wakeToken_ = false;
  std::optional<error> readErr_;
};

// Dials, registers and serves one session until it ends; returns the error
// that ended it.
[[nodiscard]] error runSession(const std::string& url, const std::string& id, const wsSettings& settings = {});

// The current session, or null between sessions.
[[nodiscard]] std::shared_ptr<session> currentSession();

// The clipboard-change action of the current session, or null.
[[nodiscard]] std::shared_ptr<const std::function<void()>> currentClipHook();

// Posts msgCancelApproval to the main window.
void cancelApproval();

// A tray balloon with the text, if the tray icon exists.
void notifyUser(const std::string& text);

}  // namespace host
