// Work started on a thread of its own that nobody waits for: the window
// thread's actions, the read task's file tasks. Neither a thread that cannot
// start nor the work's own failure may end the program or reach the caller
// (a window procedure, the read task): both are logged and dropped.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/debug_log.h"

namespace host {

// `what` names the work in the log ("file task", "background work").
// Takes move-only work too.
template <typename work>
void runDetached(std::string_view what, work job) {
  try {
    std::thread([label = std::string(what), job = std::move(job)]() mutable {
      try {
        job();
      } catch (const std::exception& e) {
        debugLog(label + " failed: " + e.what());
      } catch (...) {
        debugLog(label + " failed");
      }
    }).detach();
  } catch (const std::exception& e) {
    debugLog(std::string(what) + " not started: " + e.what());
  }
}

}  // namespace host
