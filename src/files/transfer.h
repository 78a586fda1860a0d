// File transfers of one session, both directions. Not built yet: the
// session already routes the viewer's file messages here, and they are
// dropped; there are no open files to close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/msg.h"

namespace host {

class sender;

class transfer {
 public:
  explicit transfer(sender& out) : out_(out) {}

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
  [[maybe_unused]] sender& out_;
};

}  // namespace host
