#include "session/session_loop.h"

#include <exception>
#include <thread>

#include "base/debug_log.h"
#include "base/user_text.h"
#include "proto/outgoing.h"
#include "session/host_state.h"
#include "session/session.h"

namespace host {

void sessionLoop(const std::string& url, const std::string& id, const sessionDesktop& desktop,
                 const loopSettings& settings) {
  while (!settings.keepGoing || settings.keepGoing()) {
    error err;
    try {
      err = runSession(url, id, desktop, settings.ws);
    } catch (const std::exception& e) {
      err = error{std::string("session: internal error: ") + e.what()};
    }
    if (err) {
      debugLog(std::string(disconnectedText) + err.message);
      desktop.state->setState(connState::offline, "");
    }
    std::this_thread::sleep_for(settings.pause);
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
  if (auto s = current.get()) (void)s->sendJSON(proto::Kick());
}

}  // namespace host
