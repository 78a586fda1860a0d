/*
 * Builds the monitor list the capture code picks from and answers geometry questions through the
 * screen source's metric call. listMonitors copies each reported rectangle under a process-wide
 * lock, marks a monitor primary when its top-left corner is the origin, uses the primary screen's
 * size when none are reported, and sorts the result left to right. resolveRect then turns an index
 * into that list into the rectangle to capture.
 */
#include "stream/monitors.h"

#include <algorithm>
#include <mutex>

namespace host {

namespace {

// Enumeration is serialised process-wide so callers on different tasks
// never interleave.
std::mutex monitorMutex;

constexpr int smCxScreen = 0;
constexpr int smCyScreen = 1;
constexpr int smXVirtualScreen = 76;
constexpr int smYVirtualScreen = 77;
constexpr int smCxVirtualScreen = 78;
constexpr int smCyVirtualScreen = 79;

}  // namespace

std::vector<monitor> listMonitors(screenSource& screen) {
  std::lock_guard lock(monitorMutex);
  std::vector<monitor> list;
  for (const rect& r : screen.monitorRects()) {
    monitor m;
    static_cast<rect&>(m) = r;
    // If no rectangle starts at (0, 0), none is marked, and primaryIndex then falls back to index
    // 0.
    m.Primary = r.x0 == 0 && r.y0 == 0;
    list.push_back(m);
  }
  if (list.empty()) {
    const extent size = screenSize(screen);
    monitor m;
    static_cast<rect&>(m) = rect{0, 0, size.w, size.h};
    m.Primary = true;
    list.push_back(m);
  }
  // stable_sort keeps the system's order for monitors that share both x0 and y0.
  std::stable_sort(list.begin(), list.end(),
                   [](const monitor& a, const monitor& b) { return a.x0 != b.x0 ? a.x0 < b.x0 : a.y0 < b.y0; });
  return list;
}

int primaryIndex(const std::vector<monitor>& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Primary) return int(i);
  return 0;
}

rect resolveRect(screenSource& screen, const std::vector<monitor>& list, int index) {
  if (index < 0) return virtualRect(screen);
  if (size_t(index) >= list.size()) index = primaryIndex(list);
  if (size_t(index) >= list.size()) return virtualRect(screen);  // an empty list; listMonitors never gives one
  return list[size_t(index)];
}

bool sameMonitors(const std::vector<monitor>& a, const std::vector<monitor>& b) { return a == b; }

rect virtualRect(screenSource& screen) {
  const int x = metric(screen, smXVirtualScreen);
  const int y = metric(screen, smYVirtualScreen);
  // Right and bottom edges are origin plus size: origin (-1920, 0) with size 3840×1080 gives
  // {-1920, 0, 1920, 1080}.
  return rect{x, y, x + metric(screen, smCxVirtualScreen), y + metric(screen, smCyVirtualScreen)};
}

extent screenSize(screenSource& screen) { return {metric(screen, smCxScreen), metric(screen, smCyScreen)}; }

int metric(screenSource& screen, int index) { return screen.metric(index); }

}  // namespace host
