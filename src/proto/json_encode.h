// Encoding of outgoing messages: one compact object, keys sorted, the
// characters <, > and & and the line and paragraph separators written as
// \u escapes, invalid UTF-8 replaced by U+FFFD. Never throws.
#pragma once

#include <string>

#include "proto/json_value.h"

namespace proto {

[[nodiscard]] std::string EncodeJSON(const JsonObject& value);

}  // namespace proto
