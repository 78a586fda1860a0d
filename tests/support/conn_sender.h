// A sender over a real WebSocket connection, for tests and benchmarks that
// run a transfer without a session: one write in flight, as the session's
// write lock keeps it.
#pragma once

#include <memory>
#include <mutex>

#include "net/ws_client.h"
#include "net/sender.h"

namespace testing_support {

class connSender final : public host::sender {
 public:
  explicit connSender(std::shared_ptr<host::wsConn> conn) : conn_(std::move(conn)) {}

  host::error send(host::messageKind kind, std::string_view data) override {
    std::lock_guard lock(mu_);
    return conn_->write(kind, data);
  }

 private:
  std::shared_ptr<host::wsConn> conn_;
  std::mutex mu_;
};

}  // namespace testing_support
