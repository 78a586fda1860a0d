// Marker carried in the extra-info field (dwExtraInfo) of every mouse and
// keyboard event the host injects on behalf of a viewer. Windows hands it back
// through GetMessageExtraInfo() while the resulting message is processed, so a
// window that must only obey the person at the PC (the connection approval
// popup) can tell replayed viewer input from the local user's own.
// Kept free of windows.h: the value is the ULONG_PTR passed to
// mouse_event/keybd_event/SendInput.
#pragma once

#include <cstdint>

namespace host {

inline constexpr std::uintptr_t injectedInputMarker = 0x564C4D52;  // "VLMR"

}  // namespace host
