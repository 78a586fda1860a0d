// What worker threads get of the user interface on Windows: posts to the
// main window, the tray balloon and the approval popup.
#include "host/ui_bridge_windows.h"

#include "host/approval_windows.h"
#include "host/tray_windows.h"
#include "host/ui_globals_windows.h"

namespace host {
namespace {

struct windowsBridge final : uiBridge {
  void post(unsigned message) override {
    if (HWND hwnd = mainHwnd.load()) PostMessageW(hwnd, message, 0, 0);
  }
  void balloon(const std::string& text) override {
    if (trayOK.load()) trayBalloon("Velmora원격지원", text);
  }
  bool askApproval(const std::string& ip) override { return askOnPopup(ip); }
};

}  // namespace

uiBridge& windowsUIBridge() {
  static windowsBridge bridge;
  return bridge;
}

}  // namespace host
