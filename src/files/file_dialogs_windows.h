// The Windows open-file dialog behind fileDialogs.
#pragma once

#include "files/file_dialogs.h"

namespace host {

[[nodiscard]] fileDialogs& windowsFileDialogs();

}  // namespace host
