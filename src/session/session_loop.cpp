/*
 * Runs relay sessions back to back until keepGoing says stop, turns any thrown exception into that
 * session's error, and backs off on refused registrations; the two button actions act on the
 * current session, if there is one.
 */
#include "session/session_loop.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "base/debug_log.h"
#include "base/user_text.h"
#include "proto/close_codes.h"
#include "proto/outgoing.h"
#include "session/host_state.h"
#include "session/session.h"

namespace host {

namespace {

constexpr std::chrono::nanoseconds longestRefusedPause = std::chrono::minutes(1);

// A refusal is recognised only by the close error text that carries proto::closeCodes::kIdOnline.
bool registrationRefused(const error& err) {
  return err.message.starts_with("websocket: close " + std::to_string(proto::closeCodes::kIdOnline));
}

}  // namespace

void sessionLoop(const std::string& url, const hostIdentity& identity, const sessionDesktop& desktop,
                 const loopSettings& settings) {
  int refusedInARow = 0;
  while (!settings.keepGoing || settings.keepGoing()) {
    error err;
    try {
      err = runSession(url, identity, desktop, settings.ws);
    } catch (const std::exception& e) {
      err = error{std::string("session: internal error: ") + e.what()};
    }
    if (err) {
      debugLog(std::string(disconnectedText) + err.message);
      desktop.state->setState(connState::offline, "");
    }
    std::chrono::nanoseconds pause = settings.pause;
    if (registrationRefused(err)) {
      // With a 3 s pause, the first refusal waits 3 s, the second 6 s and the third 12 s; the cap
      // is a minute, or the configured pause when that is longer.
      if (refusedInARow++ == 0) desktop.state->logEvent(idRefusedText);
      for (int i = 1; i < refusedInARow && pause < longestRefusedPause; ++i) pause *= 2;
      pause = std::min(pause, std::max(settings.pause, longestRefusedPause));
    } else {
      // Any other end, success included, starts a fresh run, so the next refusal is logged again.
      refusedInARow = 0;
    }
    std::this_thread::sleep_for(pause);
  }
}

void sendFileAction(const currentSession& current, hostState& state) {
  auto s = current.get();
  if (!s) {
    state.setStatus(std::string(notConnectedText));
    return;
  }
  s->xfer.sendDialog();
}

void kickAction(const currentSession& current) {
  if (auto s = current.get()) {
    s->endedLocally();  // at the click, not when the relay's "viewer off" comes back
    (void)s->sendJSON(proto::Kick());
  }
}

}  // namespace host
