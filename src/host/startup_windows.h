// Start-up steps that only exist on Windows.
#pragma once

#include <string>
#include <vector>

namespace host {

// True when this process now holds "Local\VelmoraHostSingleton"; tries 20
// times, 300 ms apart, before giving up (about 6 seconds).
[[nodiscard]] bool singleInstance();

// Per-monitor DPI awareness (version 2) where the system offers it,
// otherwise system DPI awareness.
void initDPI();

// The program's arguments as UTF-8, without the program's own name.
[[nodiscard]] std::vector<std::string> commandLineArgs();

// UTF-16 from Windows to UTF-8.
[[nodiscard]] std::string utf8(const wchar_t* text);

}  // namespace host
