#include "ui/state_line.h"

#include "base/user_text.h"
#include "icon/icon.h"

namespace host {

std::string stateLine(const stateView& view, steadyClock::time_point now) {
  static const std::string separator = "  ·  ";
  switch (view.state) {
    case stateWaiting: return std::string(waitingLineText);
    case stateAsking: return view.peer + std::string(requestedSuffixText);
    case stateViewing: {
      std::string line = view.peer + separator + fmtElapsed(now - view.since);
      if (view.fps >= 1) line += separator + std::to_string(view.fps) + "fps";
      if (!view.quality.empty()) line += separator + view.quality;
      return line;
    }
    default: return std::string(offlineLineText);
  }
}

color stateColor(int state) {
  icon::Color c = icon::StateColor(state);
  return rgb(c.r, c.g, c.b);
}

}  // namespace host
