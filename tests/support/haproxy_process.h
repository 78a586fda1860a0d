// HAProxy (Debian's haproxy) run as a process of its own in front of relay
// nodes on loopback, configured as deploy/haproxy.cfg is: one public port,
// WebSockets kept through, the least busy node for new connections, the
// PROXY protocol v2 to every node, health checks on /health that carry a
// PROXY header of their own, and a route /node/NAME/ to each node alone.
// Its configuration and stats socket live in a temporary folder; its output
// is read on a thread of this object, so that it never waits on a full pipe.
//
// Made and used on a test's thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

struct haproxyNode {
  std::string name;  // the relay's --node
  std::uint16_t port = 0;
};

class haproxyProcess {
 public:
  // Starts haproxy on 127.0.0.1 in front of these nodes (each on
  // 127.0.0.1), checking them every `checkEvery`, and waits until it
  // accepts and has found every node healthy.
  explicit haproxyProcess(std::vector<haproxyNode> nodes,
                          std::chrono::milliseconds checkEvery = std::chrono::milliseconds(100));
  // Stops it and waits for it.
  ~haproxyProcess();
  haproxyProcess(const haproxyProcess&) = delete;
  haproxyProcess& operator=(const haproxyProcess&) = delete;

  // Its public port; 0 when it did not come up (output() says why).
  [[nodiscard]] std::uint16_t port() const { return port_; }
  // Each node's state in haproxy's view ("UP", "DOWN", ...) with the
  // result of its last check ("L7OK", "L7STS", ...), as "UP L7OK"; empty
  // when the stats cannot be read.
  [[nodiscard]] std::map<std::string, std::string> nodeStates() const;
  // How long each node has been in its state, in whole seconds of
  // haproxy's clock.
  [[nodiscard]] std::map<std::string, int> secondsInState() const;
  // Its configuration and what it has printed so far, for a failure's message.
  [[nodiscard]] std::string output() const;

 private:
  // The "show stat" rows of the nodes' backend, each by column name.
  [[nodiscard]] std::vector<std::map<std::string, std::string>> nodeStats() const;
  bool start(std::uint16_t port);
  void stop();
  void readOutput(int from);
  [[nodiscard]] bool exited();

  std::vector<haproxyNode> nodes_;
  std::chrono::milliseconds checkEvery_;
  tempDir dir_{"velmora-haproxy"};
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::string output_;
  std::thread reader_;
};

}  // namespace testing_support
