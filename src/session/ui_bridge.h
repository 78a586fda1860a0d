// What worker threads need of the user interface. The Windows implementation
// talks to the main window; tests pass one that records and scripts. Main
// passes it down to the sessions and the host state. Every method may be
// called from any thread.
#pragma once

#include <string>

namespace host {

struct uiBridge {
  virtual ~uiBridge() = default;

  // Posts a private window message (both parameters 0) to the main window
  // if it exists; never waits.
  virtual void post(unsigned message) = 0;

  // Shows a tray balloon with the text if the tray icon exists.
  virtual void balloon(const std::string& text) = 0;

  // Asks the local user whether the viewer at ip may connect; blocks until
  // the user answered or the question was withdrawn. True means allowed.
  // One question is open at a time: a newer one refuses the one still
  // open. Never called on the window thread.
  virtual bool askApproval(const std::string& ip) = 0;
};

}  // namespace host
