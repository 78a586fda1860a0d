// The Windows user-interface bridge that main installs.
#pragma once

#include "host/ui_bridge.h"

namespace host {

uiBridge& windowsUIBridge();

}  // namespace host
