// A real redis-server for a test: on loopback, on a port of its own, in a
// temporary folder, keeping nothing on disk. It can be stopped, killed,
// frozen (SIGSTOP: a Redis that answers nothing) and started again on the
// same port and socket, as a Redis restarted under a running relay would be.
//
// For the test's own thread; call() blocks, and is meant for setting up and
// checking from outside the client under test. The server is killed when
// the thread that started it ends (so a crashed test leaves none behind):
// start it from a thread that outlives it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace relay_test {

class redisProcess {
 public:
  // Starts redis-server, with `password` required when not empty, and
  // waits until it answers PING; error() says why when it did not.
  explicit redisProcess(std::string password = {});
  // Ends it (SIGKILL: it keeps nothing anyway) and waits for it.
  ~redisProcess();
  redisProcess(const redisProcess&) = delete;
  redisProcess& operator=(const redisProcess&) = delete;

  // Starts it (again) and waits until it answers; an error text, empty on
  // success.
  std::string start();
  // SIGTERM, or SIGKILL, and waits until it has exited.
  void stop();
  void kill();
  // Freezes it (SIGSTOP) and lets it go on (SIGCONT).
  void freeze();
  void thaw();

  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string unixPath() const;
  // Its log, for a failure's message.
  [[nodiscard]] std::string log() const;

  // A command on a connection of its own (authenticated when a password is
  // set); the reply as text: a status or a string as it is, an integer in
  // decimal, "(nil)", an error's message, an array's items joined by ' '.
  // "(no reply: ...)" when there is none.
  std::string call(const std::vector<std::string>& args) const;

 private:
  bool answers() const;

  testing_support::tempDir dir_{"velmora-redis"};
  std::string password_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace relay_test
