// One relay session: the WebSocket connection from the dial to the first
// error, and everything that belongs to it.
//
// Threads: runSession runs on the session loop's thread (later the capture
// loop runs there too); the read task runs readLoop and every message
// handler in arrival order and has ended when runSession returns; file
// tasks run on threads of their own. The admission machine is fed under
// admissionMu_ by the read task, by the window's replies to its questions
// and by the session's end; its replies to the relay go out in order from
// whichever thread finds them waiting (a thread of their own when the
// window thread answered). Any of them may call send; the connection
// serialises the writes (the capture loop writes its frames to it directly).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <condition_variable>
#include <deque>
#include <thread>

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
#include "session/admission.h"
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
  hostState* state = nullptr;  // what the window shows and the activity log
  uiBridge* ui = nullptr;
  screenSource* screen = nullptr;
  inputSink* input = nullptr;
  fileSystem* files = nullptr;                       // where received files go, where sent ones come from
  fileDialogs* dialogs = nullptr;                    // the open-file dialog of the send-file action and "get"
  clipboardAccess* clipboard = nullptr;              // none: the clipboard is not kept in step
  std::atomic<std::uint64_t>* framesSent = nullptr;  // the capture loop counts its frames here
  std::int64_t startLevel = 1;                       // the -level option, unclamped
  currentSession* current = nullptr;                 // told of each session while it lasts; may be null
};

// The longest requester address shown and logged, in characters.
inline constexpr std::size_t addressLimit = 64;

class session : public sender, public std::enable_shared_from_this<session> {
 public:
  session(std::shared_ptr<wsConn> conn, const sessionDesktop& desktop);
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Writes one data message on the connection, which takes one at a time.
  [[nodiscard]] error send(messageKind kind, std::string_view data) override;
  void setViewing(bool on) { control.setViewing(on); }
  // The local user ended the viewing ("접속 종료"): from now on nothing the
  // viewer sends is acted on, input the relay still had queued included,
  // until a viewer is attached again. Any thread.
  void endedLocally() { endedLocally_ = true; }

  // Read task.
  void readLoop();
  void onServer(const proto::msg& m, proto::MsgKind kind);
  void onViewer(const proto::msg& m, proto::MsgKind kind);
  void onBinary(std::string_view data);

  [[nodiscard]] const sessionDesktop& desktop() const { return desktop_; }

  std::shared_ptr<wsConn> conn;
  captureControl control;  // shared with the capture loop
  clipSync clip;
  transfer xfer;
  inputReplay input;  // read task only: replays viewer input, remembers what is held

  // An allowed request no viewer has used yet, or the viewing it led to.
  [[nodiscard]] bool approved();

  // At the session's end: the question up is taken down and nothing more
  // is asked or answered. Never waits.
  void endAdmission();
  // Once the connection is closed: waits until no reply to the relay is
  // being written any more.
  void waitAnswersWritten();

 private:
  using admissionEvent = std::function<admissionActions(admission&)>;
  // Feeds the machine one event and carries out its actions in order; the
  // replies to the relay are written after the lock is let go, by this
  // thread when it may write (the read task), else by a thread of their
  // own, never by the window thread.
  void admit(admissionEvent event, bool mayWrite);
  void carryOut(const admissionAction& action);  // under admissionMu_
  void writeAnswers();
  [[nodiscard]] approvalQuestion questionFor(const admissionAction& show);
  // Read task: whether the viewer's messages are dropped because the local
  // user ended the viewing; the first time, what the viewer held is let go.
  [[nodiscard]] bool droppingViewer();

  sessionDesktop desktop_;
  hostState& state_;  // *desktop_.state
  std::mutex admissionMu_;
  std::condition_variable answersWritten_;
  admission admission_;                       // under admissionMu_
  std::deque<admissionEvent> followUps_;      // under admissionMu_: events raised while carrying out
  std::atomic<std::thread::id> admitting_{};  // the thread carrying out actions now
  std::deque<proto::JsonObject> answers_;     // under admissionMu_: replies not yet written
  bool writingAnswers_ = false;               // under admissionMu_
  bool ended_ = false;                        // under admissionMu_
  std::atomic<bool> endedLocally_{false};     // see endedLocally()
  bool keysLetGo_ = false;                    // read task: held keys released after endedLocally()
  std::uint64_t ticketBase_;                  // makes the machine's tickets unique in the process
};

// What the host registers with: its ID, and the secret that binds the ID
// to it at the relay (empty: none kept).
struct hostIdentity {
  std::string id;
  std::string secret;
};

// Dials, registers and serves one session until it ends; returns the error
// that ended it. From just after the registration to its end the session is
// desktop.current's, if there is one.
[[nodiscard]] error runSession(const std::string& url, const hostIdentity& identity, const sessionDesktop& desktop,
                               const wsSettings& settings = {});

}  // namespace host
