// Clipboard synchronisation of one session. Not built yet: the session
// already routes the viewer's clipboard messages here, and they are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

class sender;

class clipSync {
 public:
  explicit clipSync(sender& out) : out_(out) {}

  // The local clipboard changed (started by the main window on a task of its own).
  void onChange() {}
  // Clipboard text from the viewer.
  void fromViewerText(std::string_view) {}
  // A clipboard image (PNG bytes) from the viewer.
  void fromViewerImage(std::string_view) {}
  // The files last offered to the viewer from the local clipboard.
  [[nodiscard]] std::vector<std::string> offeredFiles() { return {}; }

 private:
  [[maybe_unused]] sender& out_;
};

}  // namespace host
