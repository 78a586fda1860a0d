// What worker threads need of the user interface. The Windows implementation
// talks to the main window; tests pass one that records and scripts. Main
// passes it down to the sessions and the host state. Every method may be
// called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace host {

// What became of a question put to the local user.
enum class approvalReply {
  opened,   // it is on screen
  allowed,  // the user allowed it
  refused,  // the user refused it, or its time ran out
};

// One question for the local user: may the viewer at `ip` connect?
struct approvalQuestion {
  std::uint64_t ticket = 0;  // unique in the process
  std::string ip;
  std::chrono::steady_clock::time_point deadline{};
  // Called with opened once the question is on screen, then once with the
  // answer, unless the question was taken down or replaced first. May be
  // called on any thread, also from within showApproval; never waits for
  // the user.
  std::function<void(approvalReply)> reply;
};

struct uiBridge {
  virtual ~uiBridge() = default;

  // The connection state changed: icons, tray and timer follow it and the
  // window repaints. Never waits; nothing happens before the window exists.
  virtual void stateChanged() = 0;

  // What the window shows changed (status, activity, the copy notice): it
  // repaints if visible. Never waits.
  virtual void refresh() = 0;

  // Shows a tray balloon with the text if the tray icon exists.
  virtual void balloon(const std::string& text) = 0;

  // Puts the question up for the local user, replacing any question shown
  // or still waiting to be shown (that one gets no reply any more). Never
  // waits. False: it can never be shown (there is no window), and no reply
  // will come.
  virtual bool showApproval(approvalQuestion question) = 0;

  // Takes the question down, shown or still waiting to be shown, without a
  // reply; nothing if it is no longer up. Never waits.
  virtual void withdrawApproval(std::uint64_t ticket) = 0;
};

}  // namespace host
