// Monitor layout and screen geometry: the only sources of screen sizes for
// the rest of the host, read from the screen source passed in.
// `listMonitors` may be called from any task (it is serialised); the others
// are plain functions of their arguments or of GetSystemMetrics.
#pragma once

#include "base/rect.h"
#include "stream/screen_source.h"

#include <vector>

namespace host {

struct extent {
  int w = 0;
  int h = 0;
};

// The monitors sorted by x0, then y0; never empty (the primary screen's
// size stands in when the system lists none).
[[nodiscard]] std::vector<monitor> listMonitors(screenSource& screen);

// The rectangle to capture: negative index the whole virtual screen, an
// index beyond the list the primary monitor.
[[nodiscard]] rect resolveRect(screenSource& screen, const std::vector<monitor>& list, int index);

// Index of the first primary monitor, 0 when there is none.
[[nodiscard]] int primaryIndex(const std::vector<monitor>& list);

[[nodiscard]] bool sameMonitors(const std::vector<monitor>& a, const std::vector<monitor>& b);

[[nodiscard]] rect virtualRect(screenSource& screen);

// Width and height of the primary screen.
[[nodiscard]] extent screenSize(screenSource& screen);

// GetSystemMetrics of `index`.
[[nodiscard]] int metric(screenSource& screen, int index);

}  // namespace host
