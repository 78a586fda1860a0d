/*
 * Turns one console line into a protocol message for the newest host, or answers with usage. A
 * request's number defaults to one past the last one sent.
 */
#include "relay/console.h"

#include <charconv>
#include <sstream>

#include "proto/json_encode.h"
#include "proto/names.h"
#include "proto/outgoing.h"
#include "relay/hub.h"

namespace relay {

bool console::run(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::string word;
  // A blank line does nothing and keeps the console running.
  if (!(in >> word)) return true;
  if (word == "quit") return false;
  std::string message;
  if (word == proto::names::kRequest) {
    std::int64_t rid = nextRid_;
    std::string ip = "127.0.0.1", token;
    if (in >> token) {
      // A token that is not a whole number refuses the line. The IP is read only after a number.
      auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), rid);
      if (ec != std::errc{} || end != token.data() + token.size()) {
        say_("usage: req [RID] [IP]");
        return true;
      }
      in >> ip;
    }
    // So "req 7" followed by "req" sends 7 and then 8.
    nextRid_ = rid + 1;
    message = proto::EncodeJSON(proto::Request(rid, ip));
  } else if (word == proto::names::kCancel) {
    message = proto::EncodeJSON(proto::Cancel());
  } else if (word == proto::names::kViewer) {
    std::string state;
    in >> state;
    // Any word but "off", or none at all, means on.
    message = proto::EncodeJSON(proto::ViewerPresence(state != "off"));
  } else if (word == "send") {
    // Skips the space after "send" and keeps the rest of the line as the message.
    std::getline(in >> std::ws, message);
  } else {
    say_("commands: req [RID] [IP] | cancel | viewer on|off | send JSON | quit");
    return true;
  }
  link* host = routes_.newestHost();
  if (!host) {
    say_("no host connected");
    return true;
  }
  host->sendText(message);
  say_("-> " + message);
  return true;
}

}  // namespace relay
