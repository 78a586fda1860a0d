#include "session/session.h"

#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "adapt/ladder.h"
#include "base/clean_text.h"
#include "base/debug_log.h"
#include "base/detached.h"
#include "base/os.h"
#include "base/user_text.h"
#include "proto/binary.h"
#include "proto/outgoing.h"
#include "session/host_state.h"
#include "stream/capture_loop.h"

namespace host {

using namespace std::chrono_literals;
using proto::MsgKind;

namespace {

// Freed memory goes back to the system 500 ms after a viewer leaves; while
// one hand-back waits, further leaves need no thread of their own.
std::atomic<bool> memoryReturnDue{false};

void returnMemorySoon() {
  if (memoryReturnDue.exchange(true)) return;
  try {
    std::thread([] {
      std::this_thread::sleep_for(500ms);
      memoryReturnDue = false;
      os::releaseFreeMemory();
    }).detach();
  } catch (const std::system_error&) {
    memoryReturnDue = false;
  }
}

// The input kind of a viewer message, or none for anything else.
std::optional<inputKind> inputKindOf(MsgKind kind) {
  switch (kind) {
    case MsgKind::mouseMove: return inputKind::mouseMove;
    case MsgKind::mouseDown: return inputKind::mouseDown;
    case MsgKind::mouseUp: return inputKind::mouseUp;
    case MsgKind::wheel: return inputKind::wheel;
    case MsgKind::hWheel: return inputKind::hWheel;
    case MsgKind::keyDown: return inputKind::keyDown;
    case MsgKind::keyUp: return inputKind::keyUp;
    case MsgKind::ctrlAltDel: return inputKind::ctrlAltDel;
    default: return std::nullopt;
  }
}

}  // namespace

session::session(std::shared_ptr<wsConn> connection, const sessionDesktop& desktop)
    : conn(std::move(connection)),
      clip(*this, desktop.clipboard ? *desktop.clipboard : absentClipboard(), control.viewing),
      xfer(*this, *desktop.files, *desktop.dialogs,
           {
               [&state = *desktop.state](std::string text) { state.setStatus(std::move(text)); },
               [&state = *desktop.state](std::string_view text) { state.logEvent(text); },
               [this](const std::vector<std::string>& paths) { clip.fromViewerFiles(paths); },
               [this] { return control.viewing.load(); },
           }),
      input(*desktop.input),
      desktop_(desktop),
      state_(*desktop.state) {}

error session::send(messageKind kind, std::string_view data) {
  std::lock_guard lock(wmu);
  return conn->write(kind, data);
}

void session::readLoop() {
  for (;;) {
    readResult r = conn->read();
    if (r.err) {
      input.releaseAll();  // nothing the viewer pressed stays down after the session
      control.readEnded(std::move(r.err));
      return;
    }
    try {
      if (r.kind == messageKind::binary) {
        onBinary(r.data);
        continue;
      }
      std::optional<proto::msg> m = proto::DecodeMsg(r.data);
      if (!m) continue;
      const MsgKind kind = proto::KindOf(*m);
      if (!m->Type.empty()) {
        onServer(*m, kind);
      } else if (control.viewing) {
        onViewer(*m, kind);
      }
    } catch (const std::exception&) {
      // A handler that could not finish (out of memory) drops its message.
    }
  }
}

void session::onServer(const proto::msg& m, MsgKind kind) {
  switch (kind) {
    case MsgKind::request: {
      std::string ip = cleanText(m.IP, addressLimit);
      std::uint64_t number;
      {
        std::lock_guard lock(requestMu_);
        number = ++latestRequest_;
        if (!control.viewing) {
          // The user allowed the request they saw, not this one: an
          // approval no viewer has used yet ends here.
          approved = false;
          state_.setState(connState::asking, ip);
        }
      }
      // Logged when it is shown: a burst's requests overtaken before their
      // turn make one line between them, not one each.
      if (approvals_) approvals_->offer({m.Rid, std::move(ip), number});
      break;
    }
    case MsgKind::cancel: {
      // The relay keeps one request open per host, the last it sent: that
      // one is withdrawn wherever it is (still waiting its turn, on screen,
      // or allowed but not yet used), and every older one is dead with it.
      std::uint64_t newest;
      {
        std::lock_guard lock(requestMu_);
        newest = withdrawnUpTo_ = latestRequest_;
        if (allowedRequest_ != 0 && !control.viewing) approved = false;
      }
      if (approvals_) approvals_->withdraw(newest);
      if (desktop_.ui) desktop_.ui->cancelApproval();
      state_.logEvent(requestCancelledText);
      if (!control.viewing) state_.setState(connState::waiting, "");
      break;
    }
    case MsgKind::viewer:
      if (m.On) {
        // Honoured only right after the user allowed the newest request,
        // and then the viewer is that requester.
        std::lock_guard lock(requestMu_);
        if (!approved || allowedRequest_ != latestRequest_ || allowedRequest_ <= withdrawnUpTo_) return;
        viewerIP_ = allowedIP_;
      }
      setViewing(m.On);
      if (m.On) {
        since = std::chrono::steady_clock::now();
        state_.setState(connState::viewing, viewerIP_);
        if (desktop_.ui) desktop_.ui->balloon(std::string(viewerAttachedText));
        state_.logEvent(std::string(viewingStartText) + viewerIP_);
      } else {
        approved = false;
        input.releaseAll();
        xfer.closeAll();
        state_.logEvent(std::string(viewingEndText) + viewerIP_ + " (" +
                 fmtElapsed(std::chrono::steady_clock::now() - since) + ")");
        state_.setState(connState::waiting, "");
        returnMemorySoon();
      }
      break;
    default: break;
  }
}

void session::openApprovals() {
  std::weak_ptr<session> weak = weak_from_this();
  uiBridge* ui = desktop_.ui;
  // The desk runs no hook but ask once closeApprovals has returned, which
  // is before the session's end; ask reaches only the user interface.
  approvals_ = std::make_unique<approvalDesk>(
      approvalDesk::hooks{[weak](const connectionRequest& request) {
                            if (auto self = weak.lock()) self->state_.logEvent(std::string(requestText) + request.ip);
                          },
                          [ui](const connectionRequest& request) { return ui != nullptr && ui->askApproval(request.ip); },
                          [weak](const connectionRequest& request, bool allowed, bool shown) {
                            if (auto self = weak.lock()) self->answerRequest(request, allowed, shown);
                          },
                          [weak](std::uint64_t count, const connectionRequest& newest) {
                            if (auto self = weak.lock()) self->state_.logEvent(passedOverText(count, newest.ip));
                          }},
      desktop_.requestInterval);
}

void session::closeApprovals() {
  if (approvals_) approvals_->stop();
}

void session::answerRequest(const connectionRequest& request, bool allowed, bool shown) {
  if (allowed) {
    // A yes that crossed the relay's cancel answers a request that is gone,
    // and one given after a newer request came is overtaken by it.
    std::lock_guard lock(requestMu_);
    if (request.number <= withdrawnUpTo_ || request.number != latestRequest_) {
      allowed = false;
    } else {
      allowedIP_ = request.ip;
      allowedRequest_ = request.number;
      approved = true;
    }
  }
  (void)sendJSON(proto::Answer(request.rid, allowed));
  if (allowed) {
    state_.logEvent(std::string(allowedText) + request.ip);
    return;
  }
  // A request refused without being shown is counted in its run's line.
  if (shown) state_.logEvent(std::string(refusedText) + request.ip);
  // Only the newest request's outcome moves the state: an older one refused
  // while a newer is being asked changes nothing. A refusal ends any
  // approval not yet used, unless it was given to a newer request.
  std::lock_guard lock(requestMu_);
  if (!control.viewing && allowedRequest_ <= request.number) approved = false;
  if (request.number == latestRequest_ && !control.viewing) state_.setState(connState::waiting, "");
}

void session::onViewer(const proto::msg& m, MsgKind kind) {
  switch (kind) {
    case MsgKind::quality: control.chooseQuality({proto::AutoQuality(m), m.I}); break;
    case MsgKind::monitor: control.chooseMonitor(static_cast<std::int32_t>(static_cast<std::uint32_t>(m.I))); break;
    case MsgKind::ping: (void)sendJSON(proto::Pong(m.N)); break;
    case MsgKind::timing: control.timing = m.On; break;
    case MsgKind::clip: clip.fromViewerText(m.S); break;
    case MsgKind::fileStart: xfer.start({m.ID, m.Name, m.Paste, m.Size}); break;
    case MsgKind::fileEnd: xfer.end(m.ID); break;
    case MsgKind::filePaste: xfer.finishPaste(); break;
    // One send task at a time: a request while one runs is ignored, and
    // costs no thread.
    case MsgKind::getFile:
      if (std::optional<sendTurn> turn = xfer.takeSendTurn())
        runDetached("file task", [self = shared_from_this(), turn = std::move(*turn)]() mutable {
          self->xfer.sendDialog(std::move(turn));
        });
      break;
    case MsgKind::getFiles:
      if (std::optional<sendTurn> turn = xfer.takeSendTurn())
        runDetached("file task", [self = shared_from_this(), turn = std::move(*turn), files = clip.offeredFiles()]() mutable {
          self->xfer.sendPaths(std::move(turn), files);
        });
      break;
    default:
      if (const std::optional<inputKind> replayed = inputKindOf(kind)) {
        const rect area = inputArea(control, *desktop_.screen);  // once, before anything else
        if (auto text = input.apply({*replayed, m.X, m.Y, m.B, m.D, m.K}, area)) note(*text);
      }
      break;
  }
}

void session::onBinary(std::string_view data) {
  if (!control.viewing) return;
  switch (proto::BinaryKindOf(data)) {
    case proto::BinaryKind::chunk: xfer.chunk(data); break;
    case proto::BinaryKind::image: clip.fromViewerImage(proto::ImageOf(data)); break;
    default: break;  // frames go only to the viewer; unknown tags and empty messages are dropped
  }
}

error runSession(const std::string& url, const std::string& id, const sessionDesktop& desktop,
                 const wsSettings& settings) {
  dialResult dialed = dial(url, settings);
  if (dialed.err) return dialed.err;
  hostState& state = *desktop.state;
  auto s = std::make_shared<session>(dialed.conn, desktop);
  captureLoop loop(s->control, *s,
                   {desktop.screen, desktop.framesSent, desktop.startLevel, [&state](int index, bool automatic) {
                      state.setQuality(qualityText(index, adapt::kLevels, automatic));
                    }});
  if (error err = s->sendJSON(proto::Registration(id))) {
    s->conn->close();
    return err;
  }
  state.setState(connState::waiting, "");
  loop.sendQuality();
  state.logEvent(connectedText);
  debugLog(connectedText);

  if (desktop.current) desktop.current->set(s);
  struct cleanup {
    session& s;
    std::thread reader;
    ~cleanup() {
      if (s.desktop().current) s.desktop().current->set(nullptr);
      s.closeApprovals();
      s.xfer.closeAll();
      s.conn->close();
      // The read fails once the connection is closed: no handler of this
      // session runs on into the next one, or past what main handed down.
      if (reader.joinable()) reader.join();
    }
  } atEnd{*s, {}};

  s->openApprovals();
  atEnd.reader = std::thread([s] {
    try {
      s->readLoop();
    } catch (const std::exception& e) {
      s->control.readEnded(error{std::string("read: internal error: ") + e.what()});
    }
  });

  try {
    return loop.run();
  } catch (const std::exception& e) {
    // The session ends with the error; the loop dials again.
    return error{std::string("capture: internal error: ") + e.what()};
  }
}

}  // namespace host
