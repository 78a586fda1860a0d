/*
 * Maps viewer input onto the area being captured and replays it, sending back as a note any text
 * the replay returns.
 */
#include "host/remote_input.h"

#include "host/monitors.h"
#include "host/msg.h"
#include "host/session.h"

namespace host {

rect captureRect(const session& s) {
  // The slot is empty until the capture loop stores its first area.
  if (std::shared_ptr<const rect> shown = s.captureRect.load()) return *shown;
  const extent size = screenSize();
  return {0, 0, size.w, size.h};
}

void handleInput(session& s, const msg& m) {
  const rect area = captureRect(s);  // once, before anything else
  if (auto text = s.input.apply({m.T, m.X, m.Y, m.B, m.D, m.K}, area)) s.note(*text);
}

}  // namespace host
