// Work that only needs the newest state of something (the clipboard after
// it changed) run on one worker at a time: a request while a run is under
// way makes one more run after it, however many requests came meanwhile,
// so a burst of requests costs at most two runs and never more than one
// thread. request() may be called from any thread and never waits.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <exception>
#include <utility>

#include "base/debug_log.h"

namespace host {

class coalescedWork {
 public:
  // `what` names the work in the debug log if it fails or cannot start.
  coalescedWork(std::string what, std::function<void()> job)
      : shared_(std::make_shared<state>(std::move(what), std::move(job))) {}

  void request() {
    {
      std::lock_guard lock(shared_->mu);
      if (shared_->running) {
        shared_->again = true;
        return;
      }
      shared_->running = true;
    }
    // The worker holds the state, so it may outlive this object.
    try {
      std::thread([shared = shared_] { drain(*shared); }).detach();
    } catch (const std::exception& e) {
      debugLog(shared_->what + " not started: " + e.what());
      std::lock_guard lock(shared_->mu);
      shared_->running = false;
    }
  }

 private:
  struct state {
    state(std::string w, std::function<void()> j) : what(std::move(w)), job(std::move(j)) {}
    const std::string what;
    const std::function<void()> job;
    std::mutex mu;
    bool running = false;  // a worker is started or running
    bool again = false;    // a request came while it ran
  };

  static void drain(state& s) {
    for (;;) {
      // A run that fails is logged; the requests after it still run.
      try {
        s.job();
      } catch (const std::exception& e) {
        debugLog(s.what + " failed: " + e.what());
      } catch (...) {
        debugLog(s.what + " failed");
      }
      std::lock_guard lock(s.mu);
      if (!s.again) {
        s.running = false;
        return;
      }
      s.again = false;
    }
  }

  std::shared_ptr<state> shared_;
};

}  // namespace host
