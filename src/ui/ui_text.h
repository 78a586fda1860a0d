// Texts of the main window and the tray that depend only on plain values.
// Platform-free.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The state label of the state card and the tray tooltip.
[[nodiscard]] std::string stateTitle(int state);

// The nine-character ID as three groups of three ("123 456 789").
[[nodiscard]] std::string fmtID(std::string_view id);

// "Velmora원격지원 · <label> · ID <grouped id>".
[[nodiscard]] std::string trayTipText(int state, std::string_view idShown);

}  // namespace host
