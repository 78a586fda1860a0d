#include "net/sender.h"

#include "proto/json_encode.h"
#include "proto/outgoing.h"

namespace host {

error sender::sendJSON(const proto::JsonObject& value) { return send(messageKind::text, proto::EncodeJSON(value)); }

void sender::note(std::string_view text) { (void)sendJSON(proto::Note(text)); }

}  // namespace host
