// Integer rectangles in physical pixels of the Windows virtual screen, and
// the monitors made of them.
#pragma once

namespace host {

// Right and bottom edges are exclusive.
struct rect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;

  int w() const { return x1 - x0; }
  int h() const { return y1 - y0; }
  bool operator==(const rect&) const = default;
};

struct monitor : rect {
  bool Primary = false;  // the monitor whose area starts at (0, 0)

  bool operator==(const monitor&) const = default;
};

}  // namespace host
