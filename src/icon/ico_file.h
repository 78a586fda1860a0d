#pragma once
// The icon as a Windows .ico file, for what shows the program before it
// runs (the installer's shortcut, the list of installed programs): one
// 32-bit image per size, each drawn at that size rather than scaled.

#include <cstdint>
#include <span>
#include <vector>

#include "icon/icon.h"

namespace icon {

// An .ico with one image per size (1 to 256 pixels), in the order given:
// a 32-bit bottom-up DIB with straight alpha and its 1-bit mask (set where
// a pixel is fully transparent), as the shell reads at every size. Empty
// when a size is out of range or none is given.
[[nodiscard]] std::vector<std::uint8_t> ICOFile(std::span<const int> sizes, State st);

}  // namespace icon
