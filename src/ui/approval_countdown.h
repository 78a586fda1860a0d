// The approval popup's countdown: seconds shown, bar length and bar colour
// for the time left (its text is countdownText in base/user_text.h).
// Platform-free.
#pragma once

#include <chrono>
#include <string>

#include "session/admission.h"

namespace host {

struct countdown {
  double fraction = 0;  // time left / 30 s, from 1 down to 0
  int seconds = 0;      // whole seconds left plus one (30 .. 1)
  bool danger = false;  // less than a quarter (7.5 s) left
  double barWidth = 0;  // DIP, of the 320 DIP track
};

// remaining may be negative (counts as 0).
[[nodiscard]] countdown countdownAt(std::chrono::duration<double> remaining);

}  // namespace host
