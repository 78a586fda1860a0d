// Start-up steps that only exist on Windows.
#pragma once

namespace host {

// True when this process now holds "Local\VelmoraHostSingleton"; tries 20
// times, 300 ms apart, before giving up (about 6 seconds).
[[nodiscard]] bool singleInstance();

// Per-monitor DPI awareness (version 2) where the system offers it,
// otherwise system DPI awareness.
void initDPI();

}  // namespace host
