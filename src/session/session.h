// One relay session: the WebSocket connection from the dial to the first
// error, and everything that belongs to it.
//
// Threads: runSession runs on the session loop's thread (later the capture
// loop runs there too); the read task runs readLoop and every message
// handler in arrival order and has ended when runSession returns; approval
// and file tasks run on threads of their own. Any of them may call send;
// data writes are serialised by wmu.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "clip/clip_sync.h"
#include "clip/clipboard_access.h"
#include "files/file_dialogs.h"
#include "files/file_system.h"
#include "files/transfer.h"
#include "input/input_replay.h"
#include "input/input_sink.h"
#include "net/sender.h"
#include "net/ws_client.h"
#include "proto/msg.h"
#include "session/approval_desk.h"
#include "session/current_session.h"
#include "session/host_state.h"
#include "session/ui_bridge.h"
#include "stream/capture_control.h"
#include "stream/screen_source.h"

namespace host {

// What a session needs of the desktop and of the process, made by main and
// passed down (tests pass their own doubles). Everything outlives the
// sessions.
struct sessionDesktop {
  hostState* state = nullptr;                         // what the window shows and the activity log
  uiBridge* ui = nullptr;
  screenSource* screen = nullptr;
  inputSink* input = nullptr;
  fileSystem* files = nullptr;                        // where received files go, where sent ones come from
  fileDialogs* dialogs = nullptr;                     // the open-file dialog of the send-file action and "get"
  clipboardAccess* clipboard = nullptr;  // none: the clipboard is not kept in step
  std::atomic<std::uint64_t>* framesSent = nullptr;  // the capture loop counts its frames here
  std::int64_t startLevel = 1;                        // the -level option, unclamped
  currentSession* current = nullptr;                  // told of each session while it lasts; may be null
  // A newer connection request replaces the open question at most this often.
  std::chrono::nanoseconds requestInterval = std::chrono::seconds(2);
};

// The longest requester address shown and logged, in characters.
inline constexpr std::size_t addressLimit = 64;

class session : public sender, public std::enable_shared_from_this<session> {
 public:
  session(std::shared_ptr<wsConn> conn, const sessionDesktop& desktop);
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Writes one data message under wmu; the only way to write one.
  [[nodiscard]] error send(messageKind kind, std::string_view data) override;
  void setViewing(bool on) { control.setViewing(on); }

  // Read task.
  void readLoop();
  void onServer(const proto::msg& m, proto::MsgKind kind);
  void onViewer(const proto::msg& m, proto::MsgKind kind);
  void onBinary(std::string_view data);

  [[nodiscard]] const sessionDesktop& desktop() const { return desktop_; }

  std::shared_ptr<wsConn> conn;
  std::mutex wmu;
  captureControl control;  // shared with the capture loop
  clipSync clip;
  transfer xfer;
  std::chrono::steady_clock::time_point since;  // read task only
  std::atomic<bool> approved{false};
  inputReplay input;  // read task only: replays viewer input, remembers what is held

  // Starts asking about connection requests; before the read task starts.
  void openApprovals();
  // Nothing more is asked or answered, and no answer or activity line of
  // the approvals is still being written; at the session's end.
  void closeApprovals();

 private:
  void answerRequest(const connectionRequest& request, bool allowed, bool shown);

  sessionDesktop desktop_;
  hostState& state_;  // *desktop_.state
  std::unique_ptr<approvalDesk> approvals_;  // set before the read task starts
  // The newest request's number, the newest the relay withdrew, and the
  // number and address of the last one allowed: the read task and the
  // approval threads meet here.
  std::mutex requestMu_;
  std::uint64_t latestRequest_ = 0;
  std::uint64_t withdrawnUpTo_ = 0;
  std::uint64_t allowedRequest_ = 0;
  std::string allowedIP_;
  std::string viewerIP_;  // read task only: the attached viewer's address
};

// Dials, registers and serves one session until it ends; returns the error
// that ended it. From just after the registration to its end the session is
// desktop.current's, if there is one.
[[nodiscard]] error runSession(const std::string& url, const std::string& id, const sessionDesktop& desktop,
                               const wsSettings& settings = {});

}  // namespace host
