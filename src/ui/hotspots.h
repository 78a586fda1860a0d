// Clickable regions of the custom-drawn windows and the hover/press logic
// behind them. The window side (winCtl) feeds mouse messages in and carries
// out the effects (leave tracking, capture, repaint, click); the logic here
// is platform-free. Runs on the user-interface thread only.
#pragma once

#include <vector>

#include "ui/ui_units.h"

namespace host {

// One clickable region in client pixels; id 0 stands for none.
struct hotspot {
  int id = 0;
  int x = 0, y = 0, w = 0, h = 0;
  bool enabled = true;
  [[nodiscard]] bool contains(int px, int py) const { return x <= px && px < x + w && y <= py && py < y + h; }
};

// The first region of the list that contains the point, or none.
[[nodiscard]] const hotspot* hitTest(const std::vector<hotspot>& hot, point p);

// What a mouse message asks of the window.
struct pointerEffect {
  bool trackLeave = false;  // request a leave notification
  bool capture = false;     // take the mouse capture
  bool release = false;     // release the mouse capture
  bool invalidate = false;  // repaint the whole client area
  int click = 0;            // id of a completed click, 0 for none
};

struct pointerState {
  std::vector<hotspot> hot;  // regions of the last paint
  int hover = 0;             // enabled region under the pointer
  int pressed = 0;           // region on which the left button went down
  bool tracking = false;     // a leave notification is pending

  [[nodiscard]] pointerEffect move(point p);
  [[nodiscard]] pointerEffect down(point p);
  [[nodiscard]] pointerEffect up(point p);
  [[nodiscard]] pointerEffect leave();
};

}  // namespace host
