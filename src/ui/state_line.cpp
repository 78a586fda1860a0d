#include "ui/state_line.h"

#include "icon/icon.h"

namespace host {

std::string stateLine(const stateView& view, steadyClock::time_point now) {
  static const std::string separator = "  ·  ";
  switch (view.state) {
    case stateWaiting: return "상대방이 ID를 입력하면 승인 팝업이 표시됩니다";
    case stateAsking: return view.peer + " 에서 접속을 요청했습니다";
    case stateViewing: {
      std::string line = view.peer + separator + fmtElapsed(now - view.since);
      if (view.fps >= 1) line += separator + std::to_string(view.fps) + "fps";
      if (!view.quality.empty()) line += separator + view.quality;
      return line;
    }
    default: return "네트워크와 서버 주소를 확인하는 중입니다";
  }
}

color stateColor(int state) {
  icon::Color c = icon::StateColor(state);
  return rgb(c.r, c.g, c.b);
}

}  // namespace host
