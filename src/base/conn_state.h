// The host's connection state: the session sets it, the main window, the
// tray and their texts show it. Platform-free.
#pragma once

namespace host {

enum class connState {
  offline,  // not connected
  waiting,  // registered, waiting for a viewer
  asking,   // a connection request is being asked
  viewing,  // a viewer is attached
};

}  // namespace host
