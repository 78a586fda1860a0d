/*
 * Lists the monitors through the installed screen source, with one fallback monitor the size of
 * the primary screen when it reports none, and sorts them left to right, then top to bottom.
 * resolveRect turns a monitor index into a rectangle: a negative index means the whole virtual
 * desktop, and an index past the end means the primary monitor. All sizes come from metric, which
 * asks the same screen source.
 */
#include "host/monitors.h"

#include "host/platform.h"
#include "host/screen_source.h"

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

std::vector<monitor> listMonitors() {
  std::lock_guard lock(monitorMutex);
  std::vector<monitor> list;
  for (const rect& r : currentPlatform().screen->monitorRects()) {
    monitor m;
    static_cast<rect&>(m) = r;
    // A monitor counts as primary when its top-left corner is the origin; if none does,
    // primaryIndex falls back to index 0.
    m.Primary = r.x0 == 0 && r.y0 == 0;
    list.push_back(m);
  }
  if (list.empty()) {
    const extent size = screenSize();
    monitor m;
    static_cast<rect&>(m) = rect{0, 0, size.w, size.h};
    m.Primary = true;
    list.push_back(m);
  }
  // Stable, so monitors with equal x0 and y0 keep the order the screen source gave.
  std::stable_sort(list.begin(), list.end(), [](const monitor& a, const monitor& b) {
    return a.x0 != b.x0 ? a.x0 < b.x0 : a.y0 < b.y0;
  });
  return list;
}

int primaryIndex(const std::vector<monitor>& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Primary) return int(i);
  return 0;
}

rect resolveRect(const std::vector<monitor>& list, int index) {
  if (index < 0) return virtualRect();
  if (size_t(index) >= list.size()) index = primaryIndex(list);
  if (size_t(index) >= list.size()) return virtualRect();  // an empty list; listMonitors never gives one
  return list[size_t(index)];
}

bool sameMonitors(const std::vector<monitor>& a, const std::vector<monitor>& b) { return a == b; }

rect virtualRect() {
  const int x = metric(smXVirtualScreen);
  const int y = metric(smYVirtualScreen);
  return rect{x, y, x + metric(smCxVirtualScreen), y + metric(smCyVirtualScreen)};
}

extent screenSize() { return {metric(smCxScreen), metric(smCyScreen)}; }

int metric(int index) { return currentPlatform().screen->metric(index); }

}  // namespace host
