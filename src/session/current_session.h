// The session being served, if any: made by main (tests make their own),
// filled by runSession for as long as a session lasts, and asked by the
// actions of the user interface: the main window's buttons and its
// clipboard listener. Any thread may use it.
#pragma once

#include <memory>

#include "base/shared_slot.h"

namespace host {

class session;

class currentSession {
 public:
  // The current session, or null between sessions.
  [[nodiscard]] std::shared_ptr<session> get() const { return slot_.load(); }

  // runSession, at a session's start and (with null) at its end.
  void set(std::shared_ptr<session> s) { slot_.store(std::move(s)); }

  // The clipboard changed: the current session, if any, sends the new
  // content to its viewer. Called on a worker thread (main's one clipboard
  // worker), never on the window thread.
  void clipboardChanged() const;

 private:
  sharedSlot<session> slot_;
};

}  // namespace host
