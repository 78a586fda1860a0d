// The secondary line of the main window's state card and the state dot's
// colour. Platform-free.
#pragma once

#include <string>

#include "base/conn_state.h"
#include "icon/icon.h"
#include "session/host_state.h"
#include "ui/ui_theme.h"

namespace host {

// now is the moment the elapsed viewing time is measured to.
[[nodiscard]] std::string stateLine(const stateView& view, steadyClock::time_point now = steadyClock::now());

// The status icon's badge showing the state.
[[nodiscard]] icon::State iconState(connState state);

// The status icon's badge colour of the state, opaque.
[[nodiscard]] color stateColor(connState state);

}  // namespace host
