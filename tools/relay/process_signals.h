// What the relay program does on the signals a service manager or an
// operator sends: SIGTERM drains (the relay takes no new host or viewer,
// lets the viewings open end within the drain grace, and stops once no
// connection is left), and a second SIGTERM stops it at once, as SIGINT
// (Ctrl+C) always does; SIGHUP reads the certificate and key again.
//
// On the relay's network thread, the one that runs the io_context.
#pragma once

#include <utility>  // Boost 1.74 needs std::exchange declared first

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "relay/server.h"

namespace relay {

class processSignals {
 public:
  processSignals(boost::asio::io_context& io, server& relay);
  processSignals(const processSignals&) = delete;
  processSignals& operator=(const processSignals&) = delete;

 private:
  void waitForStop();
  void waitForReload();

  boost::asio::io_context& io_;
  server& relay_;
  boost::asio::signal_set stop_;
  boost::asio::signal_set reload_;
  bool draining_ = false;
};

}  // namespace relay
