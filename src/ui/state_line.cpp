/*
 * Maps the connection state to the text and colours the window and tray show. stateColor goes
 * through iconState, so the state dot and the tray badge share one colour per state.
 */
#include "ui/state_line.h"

#include "base/user_text.h"

namespace host {

std::string stateLine(const stateView& view, steadyClock::time_point now) {
  static const std::string separator = "  ·  ";
  switch (view.state) {
    case connState::waiting: return std::string(waitingLineText);
    case connState::asking: return view.peer + std::string(requestedSuffixText);
    case connState::viewing: {
      std::string line = view.peer + separator + fmtElapsed(now - view.since);
      // Extra fields are added only when they carry something. With peer "A", fps 0 and quality
      // "HD" the line is "A  ·  <elapsed>  ·  HD".
      if (view.fps >= 1) line += separator + std::to_string(view.fps) + "fps";
      if (!view.quality.empty()) line += separator + view.quality;
      return line;
    }
    default: return std::string(offlineLineText);
  }
}

icon::State iconState(connState state) {
  switch (state) {
    // Offline breaks out to the shared return below, which also catches any value outside the four
    // cases.
    case connState::offline: break;
    case connState::waiting: return icon::State::waiting;
    case connState::asking: return icon::State::asking;
    case connState::viewing: return icon::State::viewing;
  }
  return icon::State::offline;
}

color stateColor(connState state) {
  icon::Color c = icon::StateColor(iconState(state));
  return rgb(c.r, c.g, c.b);
}

}  // namespace host
