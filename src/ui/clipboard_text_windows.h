// Puts plain text on the Windows clipboard (the copy-ID button). Runs on a
// task of its own: opening the clipboard may wait for another program.
#pragma once

#include <string_view>

namespace host {

// False when the clipboard could not be opened or filled.
[[nodiscard]] bool putTextOnClipboard(std::string_view text);

}  // namespace host
