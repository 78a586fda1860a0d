#include "net/sender.h"

#include "net/json_codec.h"

namespace host {

error sender::sendJSON(const jobject& value) { return send(messageKind::text, encodeJSON(value)); }

void sender::note(std::string_view text) { (void)sendJSON({{"type", "note"}, {"msg", text}}); }

}  // namespace host
