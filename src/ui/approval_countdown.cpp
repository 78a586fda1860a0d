/*
 * Turns the time left into the countdown's fraction of approvalTimeout, the seconds shown (whole
 * seconds plus one, so 0.4 s shows 1) and the bar width on a 320-wide track.
 */
#include "ui/approval_countdown.h"

namespace host {

countdown countdownAt(std::chrono::duration<double> remaining) {
  double left = remaining.count();
  if (left < 0) left = 0;
  countdown c;
  c.fraction = left / std::chrono::duration<double>(approvalTimeout).count();
  c.seconds = static_cast<int>(left) + 1;
  c.danger = c.fraction < 0.25;
  c.barWidth = c.fraction * 320 + 0.01;
  return c;
}

}  // namespace host
