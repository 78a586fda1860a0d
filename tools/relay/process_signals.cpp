/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls on the server; each wait re-arms itself after it
 * fires.
 */
#include "relay/process_signals.h"

#include <csignal>

namespace relay {

processSignals::processSignals(boost::asio::io_context& io, server& relay)
    : io_(io), relay_(relay), stop_(io, SIGINT, SIGTERM), reload_(io, SIGHUP) {
  waitForStop();
  waitForReload();
}

void processSignals::waitForStop() {
  stop_.async_wait([this](const boost::system::error_code& ec, int signal) {
    if (ec) return;
    // The first SIGTERM starts a drain and waits again, so a second SIGTERM falls through to
    // stopping at once.
    if (signal == SIGTERM && !draining_) {
      draining_ = true;
      relay_.drain([this] { io_.stop(); });
      waitForStop();
      return;
    }
    io_.stop();
  });
}

void processSignals::waitForReload() {
  reload_.async_wait([this](const boost::system::error_code& ec, int) {
    if (ec) return;
    relay_.reloadCertificate();
    waitForReload();
  });
}

}  // namespace relay
