// Count of frame messages sent, incremented by the capture loop after each
// one and read by the main window's one-second timer for the frame rate.
#pragma once

#include <atomic>
#include <cstdint>

namespace host {

extern std::atomic<std::uint64_t> framesSent;

}  // namespace host
