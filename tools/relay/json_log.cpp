/*
 * Turns one line of the relay's text log into one JSON line: jsonLogLine tries each known shape in
 * order with matches, takes the event and the named fields of the first shape that fits, and
 * writes them after the UTC time from utcTime and the line's own text. A line that fits no shape
 * keeps the event "log" and carries no fields. Nothing here keeps state between calls.
 */
#include "relay/json_log.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <utility>
#include <vector>

namespace relay {
namespace {

// A line's shape: literal text, named fields ({address}, {id}, {request},
// {url}: one word each) and {_} for any text. The whole line must match.
struct shape {
  // The event name written for lines of this shape; several shapes share one, so different
  // wordings can land under the same event.
  std::string_view event;
  std::string_view pattern;
};

// Every line the relay writes, by its shape; the first that matches names
// the event.
constexpr shape shapes[] = {
    {"host_registered", "host registered: ID {id} from {address}{_}"},
    {"host_directory_unavailable", "host ID {id} from {address}: the directory is unavailable; refused"},
    {"host_refused", "host ID {id} {_}; refused {address}"},
    {"host_held_elsewhere", "host ID {id} is held by another node now; closing its connection here"},
    {"host_over_limit", "no room for another host from {address}; refused ID {id}"},
    {"host_gone", "host {id} gone"},
    {"host_not_json", "host {address} sent a text that is not a JSON object"},
    {"viewing_ended_by_host", "host {id} ended the viewing"},
    {"hellos_refused", "too many first messages from {address}; refusing them for a while"},
    {"bad_hello", "bad first message from {address}"},
    {"request", "viewer {address} asks for {id} (request {request})"},
    {"viewer_no_host", "viewer {address} asked for {id}: not online"},
    {"viewer_busy", "viewer {address} asked for {id}: busy"},
    {"viewer_sent_on", "viewer {address} asked for {id}: sent to node {_}"},
    {"viewer_directory_unavailable", "viewer {address} asked for {id}: the directory is unavailable"},
    {"viewer_held_back", "viewer {address} asked for {id}: {_}"},
    {"viewer_not_json", "viewer {address} sent a text that is not a JSON object"},
    {"viewer_left", "viewer left {id}"},
    {"viewer_type_dropped", "dropped a message with a type member from viewer {address}"},
    {"request_allowed", "request {request} allowed"},
    {"request_refused", "request {request} refused"},
    {"request_withdrawn", "request {request} withdrawn"},
    {"trace", "<- {_}"},
    {"origin_refused", "refused a WebSocket from {address} opened by another site's page"},
    {"accepts_refused", "closing new connections from {address}: too many in a short time"},
    {"connections_turned_away", "turning away connections over the limit ({_}; the last from {address})"},
    {"too_slow", "closing {address}: it does not keep up"},
    {"write_stalled", "dropping {address}: a write did not finish in time"},
    {"silent", "dropping {address}: nothing heard from it, not even a pong"},
    {"no_pong", "dropping {address}: no answer to a ping"},
    {"id_file_skipped", "skipped {_} lines of {_} that are not ID bindings"},
    {"draining", "draining: {_} connections"},
    {"drained", "drained{_}"},
    {"certificate_reloaded", "read the certificate {_} and its key again: {_}"},
    {"certificate_kept", "kept the certificate in use: {_}"},
    {"certificate_kept", "no certificate to read again: {_}"},
    {"balancer_header_missing", "closing a connection from the balancer {address}: {_}"},
    {"redis_connected", "connected to Redis at {_}"},
    {"redis_unreachable", "cannot connect to Redis at {_}"},
    {"redis_lost", "lost the connection to Redis at {_}"},
    {"redis_unreachable", "Redis cannot be reached: {_}"},
    {"redis_bad_answer", "Redis gave no usable answer {_}"},
    {"redis_bad_answer", "cannot subscribe to a Redis channel: {_}"},
    {"redis_answers", "Redis answers: {_}"},
    {"listening", "listening {url}"},
    {"page", "viewer {url}"},
    {"warning", "warning: {_}"},
    {"bindings_in_memory", "host IDs are bound to their hosts' secrets in memory only{_}"},
    {"open_file_limit", "the open-file limit {_}"},
    {"control_unavailable", "cannot open {_}"},
    {"console", "-> {_}"},
    {"console", "no host connected"},
    {"console", "usage: {_}"},
    {"console", "commands: {_}"},
};

using fields = std::vector<std::pair<std::string_view, std::string_view>>;

// Whether `text` has the shape of `pattern`, with the named fields it holds.
bool matches(std::string_view pattern, std::string_view text, fields& found) {
  // A failed try can leave some fields here before it returns false, which is why jsonLogLine
  // clears them when no shape fits.
  found.clear();
  while (!pattern.empty()) {
    if (pattern.front() != '{') {
      // A literal runs up to the next field or to the end of the pattern, and must stand at the
      // very start of what is left of the text.
      const std::string_view literal = pattern.substr(0, pattern.find('{'));
      if (!text.starts_with(literal)) return false;
      text.remove_prefix(literal.size());
      pattern.remove_prefix(literal.size());
      continue;
    }
    // Each brace in a pattern is expected to be closed; the field's name is what lies between the
    // braces.
    const std::size_t close = pattern.find('}');
    const std::string_view name = pattern.substr(1, close - 1);
    pattern.remove_prefix(close + 1);
    // what follows the field: literal text, or nothing (the end, or another field)
    const std::string_view next = pattern.substr(0, pattern.find('{'));
    if (name == "_") {
      // {_} takes the least text it can: up to the first place the following literal occurs, or
      // all that is left when no literal follows; it may also take nothing. In "skipped {_} lines
      // of {_} that are not ID bindings" the first {_} stops at the first " lines of ".
      const std::size_t end = next.empty() ? text.size() : text.find(next);
      if (end == std::string_view::npos) return false;
      text.remove_prefix(end);
      continue;
    }
    const std::size_t end = next.empty() ? text.find(' ') : text.find(next);
    const std::string_view value = text.substr(0, end);
    // Refused when the field would be empty or hold a space, or when its following literal is
    // nowhere in the rest of the text.
    if (value.empty() || value.find(' ') != std::string_view::npos || (end == std::string_view::npos && !next.empty()))
      return false;
    found.emplace_back(name, value);
    text.remove_prefix(value.size());
  }
  // All of the text must be used up, so a shape never matches only the start of a line.
  return text.empty();
}

// system_clock counts from midnight UTC, so flooring to whole days gives the start of the day in
// UTC and the remainder is the time of day.
std::string utcTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto day = floor<days>(when);
  const year_month_day date(day);
  // Flooring rather than rounding to milliseconds keeps 23:59:59.9996 at .999 instead of showing a
  // second 60.
  const hh_mm_ss sinceMidnight(floor<milliseconds>(when - day));
  // The formatted time is 24 characters for four-digit years; 64 bytes leave room to spare.
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(sinceMidnight.hours().count()), static_cast<int>(sinceMidnight.minutes().count()),
                static_cast<int>(sinceMidnight.seconds().count()),
                static_cast<int>(sinceMidnight.subseconds().count()));
  return out;
}

}  // namespace

std::string jsonLogLine(std::string_view text, std::chrono::system_clock::time_point when) {
  std::string_view event = "log";
  fields found;
  // Order matters because the first fit wins: a general shape such as viewer_held_back's, which
  // also fits the "not online" and "busy" lines, must stay after them.
  for (const shape& s : shapes) {
    if (matches(s.pattern, text, found)) {
      event = s.event;
      break;
    }
  }
  // No shape fit, so whatever the last failed try left in found must not be written.
  if (event == "log") found.clear();
  // ordered_json keeps members in the order they are set: time, event, text, then the named fields
  // in the order the pattern names them.
  nlohmann::ordered_json line;
  line["time"] = utcTime(when);
  line["event"] = event;
  line["text"] = text;
  // Each named field becomes a member by its name (address, id, request or url); the text taken by
  // {_} is never stored.
  for (const auto& [name, value] : found) line[std::string(name)] = value;
  // A host's message in a trace line may hold any text: what is not UTF-8
  // is replaced, never a reason to throw.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace relay
