// Marker carried in the extra-info field (dwExtraInfo) of every mouse and
// keyboard event the host injects on behalf of a viewer. Windows hands it back
// through GetMessageExtraInfo() while the resulting message is processed, so
// the host's replayed input can be told from other injected input. (The
// approval popup goes further and takes only hardware input.)
// Kept free of windows.h: the value is the ULONG_PTR passed to
// mouse_event/keybd_event/SendInput.
#pragma once

#include <cstdint>

namespace host {

inline constexpr std::uintptr_t injectedInputMarker = 0x564C4D52;  // "VLMR"

}  // namespace host
