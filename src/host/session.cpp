/*
 * Runs one relay session: runSession dials, registers as host, publishes the session and its
 * clipboard hook, starts the read task and then runs the capture loop on its own thread until that
 * returns. The read task dispatches server messages, and viewer messages only while viewing. The
 * two sides meet under eventMu_: poke hands the capture loop a single wake token, and the first
 * end of the read task is kept and reported to every later wait. Quality state is guarded by qmu
 * and data writes by wmu.
 */
#include "host/session.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "host/capture_loop.h"
#include "host/debug_log.h"
#include "host/host_state.h"
#include "host/json_codec.h"
#include "host/os.h"
#include "host/platform.h"
#include "host/remote_input.h"
#include "host/ui_bridge.h"
#include "host/window_messages.h"

namespace host {

using namespace std::chrono_literals;

std::atomic<std::int64_t> startLevel{1};

namespace {

sharedSlot<session> curSession;
sharedSlot<const std::function<void()>> clipHook;

int clampLevel(std::int64_t level) {
  // Clamped to [-1, kLevels] in 64 bits before narrowing, so a huge -level such as 1e12 cannot
  // wrap in the int cast.
  return adapt::clamp(static_cast<int>(std::clamp<std::int64_t>(level, -1, adapt::kLevels)));
}

}  // namespace

session::session(std::shared_ptr<wsConn> connection, std::int64_t level)
    : conn(std::move(connection)), qual(adapt::New(clampLevel(level))), clip(*this), xfer(*this) {}

error session::send(messageKind kind, std::string_view data) {
  std::lock_guard lock(wmu);
  return conn->write(kind, data);
}

error session::sendJSON(const jobject& value) { return send(messageKind::text, encodeJSON(value)); }

void session::note(std::string_view text) { (void)sendJSON({{"type", "note"}, {"msg", text}}); }

void session::poke() {
  {
    std::lock_guard lock(eventMu_);
    // Set under the lock so a waiter between its check and its sleep cannot miss it; several pokes
    // before one wait collapse into a single wake-up.
    wakeToken_ = true;
  }
  eventCv_.notify_all();
}

void session::setViewing(bool on) {
  viewing = on;
  // force is stored before the poke, so the woken capture loop sees it.
  force = true;
  poke();
}

adapt::Entry session::level() {
  std::lock_guard lock(qmu);
  return qual.Level();
}

bool session::observe(std::chrono::nanoseconds d) {
  std::lock_guard lock(qmu);
  return qual.Observe(d);
}

void session::sendQuality() {
  int index;
  adapt::Entry entry;
  bool automatic;
  {
    // Copied under qmu so that the network write below runs without holding it.
    std::lock_guard lock(qmu);
    index = qual.Index();
    entry = qual.Level();
    automatic = qual.Auto();
  }
  char text[64];
  // Index is zero-based and shown one-based, so index 0 reads as 1.
  std::snprintf(text, sizeof text, "화질 %d/%d", index + 1, adapt::kLevels);
  setQuality(std::string(text) + (automatic ? " (자동)" : ""));
  (void)sendJSON({{"type", "qual"},
                  {"i", index},
                  {"n", adapt::kLevels},
                  {"auto", automatic},
                  {"fps", entry.fps},
                  {"w", entry.w},
                  {"q", entry.q}});
}

session::wakeResult session::waitWake(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(eventMu_);
  // Once the read task has ended, the predicate holds at once on every call; the wake token is
  // cleared only when it is taken.
  eventCv_.wait_until(lock, until, [this] { return wakeToken_ || readErr_.has_value(); });
  wakeResult result;
  result.woken = std::exchange(wakeToken_, false);
  result.ended = readErr_;
  return result;
}

error session::waitReadEnd() {
  std::unique_lock lock(eventMu_);
  eventCv_.wait(lock, [this] { return readErr_.has_value(); });
  return *readErr_;
}

void session::readEnded(error err) {
  if (!err) err.message = "read ended";
  {
    std::lock_guard lock(eventMu_);
    // The first end is kept; later calls only wake the waiters again.
    if (!readErr_) readErr_ = std::move(err);
  }
  eventCv_.notify_all();
}

void session::readLoop() {
  for (;;) {
    readResult r = conn->read();
    if (r.err) {
      // Released before the end is published, so no key or button stays held once the capture loop
      // sees the session end.
      input.releaseAll();  // nothing the viewer pressed stays down after the session
      readEnded(std::move(r.err));
      return;
    }
    try {
      if (r.kind == messageKind::binary) {
        onBinary(r.data);
        continue;
      }
      std::optional<msg> m = decodeMsg(r.data);
      if (!m) continue;
      // Messages with a Type come from the server; those without come from the viewer and are
      // dropped unless viewing.
      if (!m->Type.empty()) {
        onServer(*m);
      } else if (viewing) {
        onViewer(*m);
      }
    } catch (const std::exception&) {
      // A handler that could not finish (out of memory) drops its message.
    }
  }
}

void session::onServer(const msg& m) {
  if (m.Type == "req") {
    reqIP = m.IP;
    if (!viewing) setState(stateAsking, m.IP);
    logEvent("접속 요청 " + m.IP);
    // The approval runs on its own thread so the read task can still receive a cancel while the
    // user is asked; the shared pointer keeps the session alive until the answer is sent.
    std::thread([self = shared_from_this(), rid = m.Rid, ip = m.IP] { self->approvalTask(rid, ip); }).detach();
  } else if (m.Type == "cancel") {
    cancelApproval();
    logEvent("접속 요청 취소");
    if (!viewing) setState(stateWaiting, "");
  } else if (m.Type == "viewer") {
    // Viewing cannot start without an approval; ending it clears approved, so the next viewer
    // needs a new one.
    if (m.On && !approved) return;
    setViewing(m.On);
    if (m.On) {
      since = std::chrono::steady_clock::now();
      setState(stateViewing, reqIP);
      notifyUser("원격 접속이 시작되었습니다.");
      logEvent("접속 시작 " + reqIP);
    } else {
      approved = false;
      input.releaseAll();
      xfer.closeAll();
      logEvent("접속 종료 " + reqIP + " (" + fmtElapsed(std::chrono::steady_clock::now() - since) + ")");
      setState(stateWaiting, "");
      std::thread([] {
        std::this_thread::sleep_for(500ms);
        os::releaseFreeMemory();
      }).detach();
    }
  }
}

void session::approvalTask(std::int64_t rid, std::string ip) {
  bool allowed = askApproval(ip);
  // approved is set before the accept is sent, so a viewer-on message that follows the accept
  // finds it set.
  if (allowed) approved = true;
  (void)sendJSON({{"type", allowed ? "accept" : "deny"}, {"rid", rid}});
  if (allowed) {
    logEvent("접속 허용 " + ip);
  } else {
    logEvent("접속 거절 " + ip);
    if (!viewing) setState(stateWaiting, "");
  }
}

void session::onViewer(const msg& m) {
  if (m.T == "q") {
    {
      std::lock_guard lock(qmu);
      if (m.M == "auto") {
        qual.SetAuto(true);
      } else {
        qual.SetFixed(clampLevel(m.I));
      }
    }
    qdirty = true;
    poke();
  } else if (m.T == "mon") {
    // Keeps the low 32 bits of m.I as a signed value, so -1 stays -1.
    mon = static_cast<std::int32_t>(static_cast<std::uint32_t>(m.I));
    force = true;
    poke();
  } else if (m.T == "ping") {
    (void)sendJSON({{"type", "pong"}, {"n", m.N}});
  } else if (m.T == "clip") {
    clip.fromViewerText(m.S);
  } else if (m.T == "fs") {
    xfer.start(m);
  } else if (m.T == "fe") {
    xfer.end(m.ID);
  } else if (m.T == "fpaste") {
    xfer.finishPaste();
  } else if (m.T == "get") {
    // Both requests run off the read task so it keeps reading; getfiles takes the offered files
    // now, on the read task.
    std::thread([self = shared_from_this()] { self->xfer.sendDialog(); }).detach();
  } else if (m.T == "getfiles") {
    std::thread([self = shared_from_this(), files = clip.offeredFiles()] { self->xfer.sendPaths(files); }).detach();
  } else {
    handleInput(*this, m);
  }
}

void session::onBinary(std::string_view data) {
  if (data.size() <= 1 || !viewing) return;
  // The first byte tags the payload: tag 2 passes the whole message, tag included, to the
  // transfer, and tag 3 passes the rest as a clipboard image. A tag with no payload is ignored.
  switch (static_cast<unsigned char>(data[0])) {
    case 2:
      xfer.chunk(data);
      break;
    case 3:
      clip.fromViewerImage(data.substr(1));
      break;
    default:
      break;
  }
}

std::shared_ptr<session> currentSession() { return curSession.load(); }
std::shared_ptr<const std::function<void()>> currentClipHook() { return clipHook.load(); }

void cancelApproval() { postUI(msgCancelApproval); }

void notifyUser(const std::string& text) {
  if (uiBridge* ui = currentPlatform().ui) ui->balloon(text);
}

error runSession(const std::string& url, const std::string& id, const wsSettings& settings) {
  dialResult dialed = dial(url, settings);
  if (dialed.err) return dialed.err;
  auto s = std::make_shared<session>(dialed.conn, startLevel.load());
  // On a failed registration the connection is closed here, because the cleanup below is not yet
  // armed.
  if (error err = s->sendJSON({{"role", "host"}, {"id", id}})) {
    s->conn->close();
    return err;
  }
  setState(stateWaiting, "");
  s->sendQuality();
  logEvent("서버에 연결됨");
  debugLog("서버에 연결됨");

  std::weak_ptr<session> weak = s;
  // The hook holds only a weak pointer, so it never keeps an ended session alive.
  clipHook.store(std::make_shared<const std::function<void()>>([weak] {
    if (auto owner = weak.lock()) owner->clip.onChange();
  }));
  curSession.store(s);
  struct cleanup {
    session& s;
    // Runs on every way out of captureLoop, an exception included; the shared slots are emptied
    // before the connection is closed.
    ~cleanup() {
      clipHook.store(nullptr);
      curSession.store(nullptr);
      s.xfer.closeAll();
      s.conn->close();
    }
  } atEnd{*s};

  // The read thread holds its own shared pointer, so the session lives on until readLoop returns.
  std::thread([s] { s->readLoop(); }).detach();

  return captureLoop(*s);
}

}  // namespace host
