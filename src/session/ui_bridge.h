// What worker threads need of the user interface. The Windows implementation
// talks to the main window; tests pass one that records and scripts. Main
// passes it down to the sessions and the host state. Every method may be
// called from any thread.
#pragma once

#include <string>

namespace host {

struct uiBridge {
  virtual ~uiBridge() = default;

  // The connection state changed: icons, tray and timer follow it and the
  // window repaints. Never waits; nothing happens before the window exists.
  virtual void stateChanged() = 0;

  // What the window shows changed (status, activity, the copy notice): it
  // repaints if visible. Never waits.
  virtual void refresh() = 0;

  // The relay withdrew the open connection request: an open approval popup
  // closes with the answer no. Never waits.
  virtual void cancelApproval() = 0;

  // Shows a tray balloon with the text if the tray icon exists.
  virtual void balloon(const std::string& text) = 0;

  // Asks the local user whether the viewer at ip may connect; blocks until
  // the user answered or the question was withdrawn. True means allowed.
  // One question is open at a time: a newer one refuses the one still
  // open. Never called on the window thread.
  virtual bool askApproval(const std::string& ip) = 0;
};

}  // namespace host
