/*
 * Builds the user-facing texts that depend on values, by joining fixed Korean fragments with
 * numbers, names and addresses.
 */
#include "base/user_text.h"

#include <cstdio>

namespace host {

std::string fmtElapsed(std::chrono::nanoseconds d) {
  // Truncates to whole seconds; e.g. 125 s gives 02:05 and 3725 s gives 1:02:05.
  long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  char out[32];
  if (s < 3600) {
    std::snprintf(out, sizeof out, "%02lld:%02lld", s / 60, s % 60);
  } else {
    std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
  }
  return out;
}

std::string qualityText(int index, int levels, bool automatic) {
  // index is zero-based, so index 0 of 7 levels reads "화질 1/7".
  return "화질 " + std::to_string(index + 1) + "/" + std::to_string(levels) + (automatic ? " (자동)" : "");
}

std::string stateTitle(connState state) {
  switch (state) {
    // offline, and any value outside the enumerators, falls through to the connecting text after
    // the switch.
    case connState::offline: break;
    case connState::waiting: return "접속 대기 중";
    case connState::asking: return "접속 요청 확인 중";
    case connState::viewing: return "원격 접속 중";
  }
  return "서버에 연결 중…";
}

std::string fmtID(std::string_view id) {
  std::string out;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // A space goes before the fourth and seventh characters; a longer id keeps its tail after the
    // second space, e.g. "1234567890" gives "123 456 7890".
    if (i == 3 || i == 6) out += ' ';
    out += id[i];
  }
  return out;
}

std::string trayTipText(connState state, std::string_view idShown) {
  return std::string(programTitleText) + " · " + stateTitle(state) + " · ID " + std::string(idShown);
}

std::string sendingText(std::string_view name, std::int64_t percent) {
  return "보내는 중: " + std::string(name) + " (" + std::to_string(percent) + "%)";
}

std::string countdownText(int seconds) { return std::to_string(seconds) + "초 후 자동으로 거절됩니다"; }

std::string passedOverText(std::uint64_t count, std::string_view lastAddress) {
  return "접속 요청 " + std::to_string(count) + "건 자동 거절 (마지막 " + std::string(lastAddress) + ")";
}

std::string badServerValueText(std::string_view value) {
  // The English half is for installer logs, which keep only the system's
  // code page (Korean turns into question marks elsewhere).
  return "SERVER=\"" + std::string(value) +
         "\": 중계 서버 주소로 쓸 수 없는 값입니다 / not a relay address the host can use. "
         "예/e.g. 192.168.0.10:8080, wss://relay.example.com:8443/ws";
}

}  // namespace host
