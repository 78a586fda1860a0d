#include "host/ui_bridge.h"

#include "host/platform.h"

namespace host {

bool askApproval(const std::string& ip) {
  uiBridge* ui = currentPlatform().ui;
  return ui != nullptr && ui->askApproval(ip);
}

}  // namespace host
