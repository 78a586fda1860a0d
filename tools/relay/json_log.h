// The relay's log as JSON lines, for log collectors: each line of the text
// log becomes one JSON object with the time (UTC, milliseconds), a short
// event name, the line's text as it is, and the source address, host ID
// and request number when the line names them. The lines themselves stay
// as they are written; the event and the fields are read from their known
// shapes (a line of no known shape is event "log", with its text).
//
// Pure functions; any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace relay {

[[nodiscard]] std::string jsonLogLine(std::string_view text, std::chrono::system_clock::time_point when);

}  // namespace relay
