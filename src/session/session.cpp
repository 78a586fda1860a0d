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

// Tickets unique in the process, so that the window never takes one
// session's question for the next one's.
std::atomic<std::uint64_t> nextTicketBase{0};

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
      state_(*desktop.state),
      ticketBase_(nextTicketBase.fetch_add(std::uint64_t{1} << 32)) {}

error session::send(messageKind kind, std::string_view data) { return conn->send(kind, data); }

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
      } else if (control.viewing && !droppingViewer()) {
        onViewer(*m, kind);
      }
    } catch (const std::exception&) {
      // A handler that could not finish (out of memory) drops its message.
    }
  }
}

void session::onServer(const proto::msg& m, MsgKind kind) {
  switch (kind) {
    case MsgKind::request:
      admit([rid = m.Rid, ip = cleanText(m.IP, addressLimit)](admission& a) { return a.request(rid, ip); }, true);
      break;
    case MsgKind::cancel: admit([](admission& a) { return a.cancel(); }, true); break;
    case MsgKind::viewer:
      if (m.On) {  // a new viewing: the next viewer's messages count again
        endedLocally_ = false;
        keysLetGo_ = false;
      }
      admit([on = m.On](admission& a) { return a.viewer(on); }, true);
      break;
    default: break;
  }
}

bool session::approved() {
  std::lock_guard lock(admissionMu_);
  return admission_.approved();
}

void session::admit(admissionEvent event, bool mayWrite) {
  if (admitting_.load() == std::this_thread::get_id()) {
    // Raised while this thread carries out actions (a bridge that replies
    // from within showApproval): it follows them.
    followUps_.push_back(std::move(event));
    return;
  }
  bool write = false;
  {
    std::lock_guard lock(admissionMu_);
    if (ended_) return;
    // Whatever way this ends (an action that cannot finish for want of
    // memory drops the rest), the next event starts afresh.
    struct admitting {
      session& s;
      ~admitting() {
        s.admitting_ = std::thread::id();
        s.followUps_.clear();
      }
    } guard{*this};
    admitting_ = std::this_thread::get_id();
    // A question's deadline is checked with every event as well.
    followUps_.push_back([](admission& a) { return a.tick(); });
    followUps_.push_back(std::move(event));
    while (!followUps_.empty()) {
      admissionEvent next = std::move(followUps_.front());
      followUps_.pop_front();
      for (const admissionAction& action : next(admission_)) carryOut(action);
    }
    if (!answers_.empty() && !writingAnswers_) write = writingAnswers_ = true;
  }
  if (!write) return;
  if (mayWrite) {
    writeAnswers();
    return;
  }
  try {
    std::thread([self = shared_from_this()] { self->writeAnswers(); }).detach();
  } catch (const std::system_error&) {
    // No thread now: the replies go out with the next ones written.
    std::lock_guard lock(admissionMu_);
    writingAnswers_ = false;
    answersWritten_.notify_all();
  }
}

void session::writeAnswers() {
  for (;;) {
    proto::JsonObject answer;
    {
      std::lock_guard lock(admissionMu_);
      if (answers_.empty()) {
        writingAnswers_ = false;
        answersWritten_.notify_all();
        return;
      }
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
    try {
      (void)sendJSON(answer);
    } catch (const std::exception&) {
      // lost: the relay ends the request on its own
    }
  }
}

approvalQuestion session::questionFor(const admissionAction& show) {
  const std::uint64_t ticket = show.ticket;
  std::weak_ptr<session> weak = weak_from_this();
  // The reply may come on the window thread, after the session: it reaches
  // only a session that still lives, and nothing of it is thrown back.
  return {ticketBase_ + ticket, show.text, show.deadline, [weak, ticket](approvalReply reply) {
            try {
              auto self = weak.lock();
              if (!self) return;
              self->admit(
                  [ticket, reply](admission& a) {
                    return reply == approvalReply::opened ? a.opened(ticket)
                                                          : a.answered(ticket, reply == approvalReply::allowed);
                  },
                  false);
            } catch (const std::exception&) {
              // lost: the question's deadline refuses it
            }
          }};
}

void session::carryOut(const admissionAction& action) {
  using kind = admissionAction::kind;
  uiBridge* ui = desktop_.ui;
  switch (action.what) {
    case kind::show:
      if (!ui || !ui->showApproval(questionFor(action))) {
        // Nobody can be asked: refused.
        followUps_.push_back([ticket = action.ticket](admission& a) { return a.answered(ticket, false); });
      }
      break;
    case kind::withdraw:
      if (ui) ui->withdrawApproval(ticketBase_ + action.ticket);
      break;
    case kind::answer: answers_.push_back(proto::Answer(action.rid, action.allowed)); break;
    case kind::state: state_.setState(action.state, action.text); break;
    case kind::log: state_.logEvent(action.text); break;
    case kind::passedOver: state_.logEvent(passedOverText(action.count, action.text)); break;
    case kind::viewing:
      setViewing(action.allowed);
      if (action.allowed) {
        if (ui) ui->balloon(std::string(viewerAttachedText));
      } else {
        input.releaseAll();
        xfer.closeAll();
        returnMemorySoon();
      }
      break;
  }
}

void session::endAdmission() {
  std::lock_guard lock(admissionMu_);
  if (ended_) return;
  admitting_ = std::this_thread::get_id();
  for (const admissionAction& action : admission_.end()) carryOut(action);
  admitting_ = std::thread::id();
  followUps_.clear();
  answers_.clear();  // the connection closes next: nothing more goes out
  ended_ = true;
}

void session::waitAnswersWritten() {
  std::unique_lock lock(admissionMu_);
  answersWritten_.wait(lock, [this] { return !writingAnswers_; });
}

void session::onViewer(const proto::msg& m, MsgKind kind) {
  switch (kind) {
    case MsgKind::quality: control.chooseQuality({proto::AutoQuality(m), m.I}); break;
    case MsgKind::monitor: control.chooseMonitor(static_cast<std::int32_t>(static_cast<std::uint32_t>(m.I))); break;
    case MsgKind::ping: (void)sendJSON(proto::Pong(m.N)); break;
    case MsgKind::timing: control.timing = m.On; break;
    case MsgKind::ack: control.acknowledged(m.N); break;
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
        runDetached("file task",
                    [self = shared_from_this(), turn = std::move(*turn), files = clip.offeredFiles()]() mutable {
                      self->xfer.sendPaths(std::move(turn), files);
                    });
      break;
    default:
      if (const std::optional<inputKind> replayed = inputKindOf(kind)) {
        const rect area = inputArea(control, *desktop_.screen);  // once, before anything else
        if (auto text = input.apply({*replayed, m.X, m.Y, m.B, m.D, m.K}, area)) note(*text);
        // What a key, a click or the wheel changes on screen goes out at
        // once, not at the next tick; a move alone changes little but the
        // pointer, which the viewer draws itself.
        if (*replayed != inputKind::mouseMove) control.viewerInput();
      }
      break;
  }
}

bool session::droppingViewer() {
  if (!endedLocally_) return false;
  if (!keysLetGo_) {
    input.releaseAll();
    keysLetGo_ = true;
  }
  return true;
}

void session::onBinary(std::string_view data) {
  if (!control.viewing || droppingViewer()) return;
  switch (proto::BinaryKindOf(data)) {
    case proto::BinaryKind::chunk: xfer.chunk(data); break;
    case proto::BinaryKind::image: clip.fromViewerImage(proto::ImageOf(data)); break;
    default: break;  // frames go only to the viewer; unknown tags and empty messages are dropped
  }
}

error runSession(const std::string& url, const hostIdentity& identity, const sessionDesktop& desktop,
                 const wsSettings& settings) {
  dialResult dialed = dial(url, settings);
  if (dialed.err) return dialed.err;
  hostState& state = *desktop.state;
  auto s = std::make_shared<session>(dialed.conn, desktop);
  captureLoop loop(s->control, *s->conn,
                   {desktop.screen, desktop.framesSent, desktop.startLevel, [&state](int index, bool automatic) {
                      state.setQuality(qualityText(index, adapt::kLevels, automatic));
                    }});
  if (error err = s->sendJSON(proto::Registration(identity.id, identity.secret))) {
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
      // Its question goes down with it, and nothing here waits for the
      // connection: it is closed before anything is waited for.
      s.endAdmission();
      s.xfer.closeAll();
      s.conn->close();
      // The read fails once the connection is closed, and so does a reply
      // still being written: no handler or reply of this session runs on
      // into the next one, or past what main handed down.
      if (reader.joinable()) reader.join();
      s.waitAnswersWritten();
    }
  } atEnd{*s, {}};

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
