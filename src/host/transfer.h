// File transfers of one session, both directions. Not built yet: the
// session already routes the viewer's file messages here, and they are
// dropped; there are no open files to close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/msg.h"

namespace host {

class session;

class transfer {
 public:
  explicit transfer(session& owner) : owner_(owner) {}

  // Incoming files.
  void start(const msg&) {}
  void chunk(std::string_view) {}  // the whole binary message, tag included
  void end(std::uint32_t) {}
  void finishPaste() {}
  void closeAll() {}

  // Outgoing files.
  void sendDialog() {}
  void sendPaths(const std::vector<std::string>&) {}

 private:
  [[maybe_unused]] session& owner_;
};

}  // namespace host
