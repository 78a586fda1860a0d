// The endless series of relay sessions, and the two actions of the main
// window's buttons that act on the current session (main hands them the
// currentSession it gave the sessions).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "net/ws_client.h"
#include "session/current_session.h"
#include "session/session.h"

namespace host {

struct loopSettings {
  wsSettings ws;
  std::chrono::nanoseconds pause = std::chrono::seconds(3);  // after every session, whatever its end
  std::function<bool()> keepGoing;                           // none: for ever
};

// Runs sessions one after the other; after one that failed, writes
// "연결 끊김: <error>" to the debug log and shows state 0. A registration
// the relay refuses (the ID is online elsewhere or bound to another host)
// is told in the activity log once per run of refusals, and the pause
// before the next attempt doubles with each, up to a minute.
void sessionLoop(const std::string& url, const hostIdentity& identity, const sessionDesktop& desktop,
                 const loopSettings& settings = {});

// "파일 보내기": the send-file dialog of the current session, or the status
// line "서버에 연결되어 있지 않습니다" when there is none.
void sendFileAction(const currentSession& current, hostState& state);

// "접속 종료": asks the relay to end the viewing, and from this moment acts on
// nothing more the viewer sends; nothing without a session.
void kickAction(const currentSession& current);

}  // namespace host
