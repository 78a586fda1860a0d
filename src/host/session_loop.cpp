/*
 * Reconnects for as long as keepGoing allows, or forever when it is unset, pausing between
 * sessions. Also holds the tray actions, which act on the current session or report that none
 * exists.
 */
#include "host/session_loop.h"

#include <thread>

#include "host/debug_log.h"
#include "host/host_state.h"
#include "host/session.h"

namespace host {

void sessionLoop(const std::string& url, const std::string& id, const loopSettings& settings) {
  while (!settings.keepGoing || settings.keepGoing()) {
    if (error err = runSession(url, id, settings.ws)) {
      debugLog("연결 끊김: " + err.message);
      setState(stateOffline, "");
    }
    // The pause follows ended sessions as well as failed ones.
    std::this_thread::sleep_for(settings.pause);
  }
}

void sendFileAction() {
  auto current = currentSession();
  if (!current) {
    setStatus("서버에 연결되어 있지 않습니다");
    return;
  }
  current->xfer.sendDialog();
}

void kickAction() {
  if (auto current = currentSession()) (void)current->sendJSON({{"type", "kick"}});
}

}  // namespace host
