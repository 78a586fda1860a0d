// Encoding of outgoing messages: one compact object, keys sorted, the
// characters <, > and & and the line and paragraph separators written as
// \u escapes, invalid UTF-8 replaced by U+FFFD. Never throws.
#pragma once

#include <string>

#include "net/json_value.h"

namespace host {

[[nodiscard]] std::string encodeJSON(const jobject& value);

}  // namespace host
