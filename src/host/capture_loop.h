// The capture loop of a relay session and the monitor messages it sends.
// Runs on the session's own task after the read task has started; returns
// when the read task ends or a frame cannot be written.
#pragma once

#include "host/error.h"
#include "host/rect.h"

#include <vector>

namespace host {

class session;

// Streams the screen while a viewer is attached and sleeps otherwise;
// returns the error that ended the session.
[[nodiscard]] error captureLoop(session& s);

// Sends "mons" with the list and the index to report as current.
void sendMonitors(session& s, const std::vector<monitor>& list, int current);

// The viewer's monitor choice, with the primary monitor's index for "none
// chosen yet" (-2).
[[nodiscard]] int monitorIndex(const session& s, const std::vector<monitor>& list);

}  // namespace host
