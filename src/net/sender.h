// The way out to the relay for clipboard sync, file transfers and the
// capture loop's frames: the connection itself (wsConn), which takes one
// write at a time from any thread; tests use a recording fake.
#pragma once

#include <string_view>

#include "base/error.h"
#include "net/message_kind.h"
#include "proto/json_value.h"

namespace host {

class sender {
 public:
  virtual ~sender() = default;
  // Writes one data message; safe to call from any thread.
  [[nodiscard]] virtual error send(messageKind kind, std::string_view data) = 0;
  // Encodes one of the messages of proto/outgoing.h and sends it as text.
  [[nodiscard]] error sendJSON(const proto::JsonObject& value);
  // Sends a note with the text; the outcome is ignored.
  void note(std::string_view text);
};

}  // namespace host
