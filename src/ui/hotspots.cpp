/*
 * Turns mouse positions into hover, press and click changes over the regions kept from the last
 * paint, and returns what the window must do instead of doing it. A click needs the button to go
 * down and come up on the same enabled region. Disabled regions never hover or click.
 */
#include "ui/hotspots.h"

namespace host {

const hotspot* hitTest(const std::vector<hotspot>& hot, point p) {
  for (const hotspot& h : hot) {
    if (h.contains(p.x, p.y)) return &h;
  }
  return nullptr;
}

pointerEffect pointerState::move(point p) {
  pointerEffect e;
  const hotspot* h = hitTest(hot, p);
  int now = (h && h->enabled) ? h->id : 0;
  if (!tracking) {
    tracking = true;
    e.trackLeave = true;
  }
  if (now != hover) {
    hover = now;
    e.invalidate = true;
  }
  return e;
}

pointerEffect pointerState::down(point p) {
  pointerEffect e;
  const hotspot* h = hitTest(hot, p);
  if (h && h->enabled) {
    pressed = h->id;
    e.capture = true;
    e.invalidate = true;
  }
  return e;
}

pointerEffect pointerState::up(point p) {
  pointerEffect e;
  // Capture is released and the window repainted even when the press hit no region.
  e.release = true;
  e.invalidate = true;
  int was = pressed;
  pressed = 0;
  const hotspot* h = hitTest(hot, p);
  if (h && h->enabled && h->id == was && was != 0) e.click = was;
  return e;
}

pointerEffect pointerState::leave() {
  tracking = false;
  hover = 0;
  pointerEffect e;
  e.invalidate = true;
  return e;
}

}  // namespace host
