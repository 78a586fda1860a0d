#include "stream/cursor_name.h"

#include <unordered_map>

namespace host {

namespace {

struct cursorRow {
  int id;
  const char* name;
};

constexpr cursorRow cursorTable[] = {
    {32512, "default"},      // IDC_ARROW
    {32513, "text"},         // IDC_IBEAM
    {32514, "wait"},         // IDC_WAIT
    {32515, "crosshair"},    // IDC_CROSS
    {32516, "default"},      // IDC_UPARROW
    {32642, "nwse-resize"},  // IDC_SIZENWSE
    {32643, "nesw-resize"},  // IDC_SIZENESW
    {32644, "ew-resize"},    // IDC_SIZEWE
    {32645, "ns-resize"},    // IDC_SIZENS
    {32646, "move"},         // IDC_SIZEALL
    {32648, "not-allowed"},  // IDC_NO
    {32649, "pointer"},      // IDC_HAND
    {32650, "progress"},     // IDC_APPSTARTING
    {32651, "help"},         // IDC_HELP
};

constexpr uint32_t cursorShowing = 1;

// Handle-to-name map of the system cursors, built on first use. Only the
// capture loop calls cursorName, so no lock; it is rebuilt when
// asked about another screen source than last time (tests do that).
struct cursorMap {
  screenSource* owner = nullptr;
  std::unordered_map<uintptr_t, const char*> names;
};

cursorMap& map() {
  static cursorMap instance;
  return instance;
}

}  // namespace

std::string cursorName(screenSource& screen) {
  cursorMap& m = map();
  if (m.owner != &screen) {
    m.names.clear();
    // A later row with the same handle replaces an earlier one.
    for (const cursorRow& row : cursorTable)
      if (uintptr_t handle = screen.loadCursor(row.id)) m.names[handle] = row.name;
    m.owner = &screen;
  }
  const cursorState state = screen.cursor();
  if (!state.ok) return "default";
  if ((state.flags & cursorShowing) == 0) return "none";
  auto found = m.names.find(state.handle);
  return found == m.names.end() ? "default" : found->second;
}

}  // namespace host
