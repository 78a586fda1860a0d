// The bridge as far as it goes without the main window and the tray: posts
// reach the window once it exists, and approval waits until the window is
// there. Until a popup can be shown, every request is refused.
#include "host/ui_bridge_windows.h"

#include "host/ui_globals_windows.h"

namespace host {
namespace {

struct windowsBridge final : uiBridge {
  void post(unsigned message) override {
    if (HWND hwnd = mainHwnd.load()) PostMessageW(hwnd, message, 0, 0);
  }
  void balloon(const std::string&) override {
    // no tray icon yet
  }
  bool askApproval(const std::string&) override {
    uiReady.wait();
    return false;
  }
};

}  // namespace

uiBridge& windowsUIBridge() {
  static windowsBridge bridge;
  return bridge;
}

}  // namespace host
