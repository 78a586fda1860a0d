// The two kinds of WebSocket data message.
#pragma once

namespace host {

enum class messageKind { text, binary };

}  // namespace host
