// The relay program run as a process of its own, for what only a process
// shows: how much memory it holds, what it does on signals, how its log
// reads. Its output is read on a thread of this object, so that the relay
// never waits on a full pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relay_test {

using namespace std::chrono_literals;

class relayProcess {
 public:
  // Starts the relay with these options (on 127.0.0.1, the system's choice
  // of port) and waits for the line that names its port.
  explicit relayProcess(const std::vector<std::string>& options);
  // Ends it at once (SIGINT) and waits for it.
  ~relayProcess();
  relayProcess(const relayProcess&) = delete;
  relayProcess& operator=(const relayProcess&) = delete;

  // 0 when it did not start.
  [[nodiscard]] std::uint16_t port() const { return port_; }
  // Its resident memory now (VmRSS), in bytes; 0 when it cannot be read.
  [[nodiscard]] std::size_t residentBytes() const;
  // What it has printed so far, for a failure's message.
  [[nodiscard]] std::string output() const;
  // Sends it a signal.
  void signal(int number) const;
  // Waits until its output holds `text` `times` times; false if the limit
  // passed or it ended first.
  bool waitForOutput(const std::string& text, int times = 1, std::chrono::milliseconds limit = 10s);
  // Waits until it has ended; its exit status (128 plus the signal's number
  // when a signal ended it), or -1 when it still runs at the limit.
  int waitForExit(std::chrono::milliseconds limit = 10s);

 private:
  void readOutput(int from);

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string output_;
  bool ended_ = false;
  std::thread reader_;
};

}  // namespace relay_test
