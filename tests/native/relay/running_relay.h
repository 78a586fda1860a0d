// The relay's server in this test program, on a thread of its own, on
// loopback. What it logs is kept, for a test to look for a line.
#pragma once

#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cstddef>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "relay/server.h"

namespace relay_test {

class runningRelay {
 public:
  explicit runningRelay(relay::serverOptions options = {}) {
    options.webFolder = VELMORA_VIEWER_DIR;
    server_.emplace(io_, options, [this](std::string_view line) {
      std::lock_guard lock(logMu_);
      log_.append(line).append("\n");
    });
    error_ = server_->start();
    port_ = server_->port();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~runningRelay() {
    boost::asio::post(io_, [this] {
      server_->stop();
      io_.stop();
    });
    thread_.join();
  }
  runningRelay(const runningRelay&) = delete;
  runningRelay& operator=(const runningRelay&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& error() const { return error_; }
  std::thread::id threadId() const { return thread_.get_id(); }
  std::size_t hostsOnline() {
    std::promise<std::size_t> n;
    boost::asio::post(io_, [&] { n.set_value(server_->routes().hostsOnline()); });
    return n.get_future().get();
  }
  void setDraining(bool draining) {
    std::promise<void> done;
    boost::asio::post(io_, [&] {
      server_->setDraining(draining);
      done.set_value();
    });
    done.get_future().wait();
  }
  // Every line logged so far.
  std::string log() const {
    std::lock_guard lock(logMu_);
    return log_;
  }
  // Starts the server's drain; drained() tells when it has ended.
  void drain() {
    boost::asio::post(io_, [this] { server_->drain([this] { drained_ = true; }); });
  }
  bool drained() const { return drained_; }
  // Reads the certificate and key files again, and returns once it has.
  void reloadCertificate() {
    std::promise<void> done;
    boost::asio::post(io_, [&] {
      server_->reloadCertificate();
      done.set_value();
    });
    done.get_future().get();
  }

 private:
  mutable std::mutex logMu_;  // before the server, which logs until it goes
  std::string log_;
  boost::asio::io_context io_;
  std::optional<relay::server> server_;
  std::string error_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> drained_ = false;
};

}  // namespace relay_test
