/*
 * Builds the state labels, the grouped ID and the tray tooltip from plain values.
 */
#include "ui/ui_text.h"

namespace host {

std::string stateTitle(int state) {
  switch (state) {
    // States 1 to 3 have their own labels; any other value gets the default label.
    case 1: return "접속 대기 중";
    case 2: return "접속 요청 확인 중";
    case 3: return "원격 접속 중";
    default: return "서버에 연결 중…";
  }
}

std::string fmtID(std::string_view id) {
  std::string out;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // A space goes before index 3 and index 6, so "12345" becomes "123 45".
    if (i == 3 || i == 6) out += ' ';
    out += id[i];
  }
  return out;
}

std::string trayTipText(int state, std::string_view idShown) {
  return "Velmora원격지원 · " + stateTitle(state) + " · ID " + std::string(idShown);
}

}  // namespace host
