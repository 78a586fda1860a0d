/*
 * Runs the relay as a child process with its stdout and stderr sent to one pipe. A thread reads
 * that pipe into `output_`, and callers wait on that text under `mu_` and `cv_`. The reader
 * notifies after every chunk and once more when it sets `ended_` at end of output. The constructor
 * uses that wait to find the port in the listening line, and `waitForOutput` and `waitForExit`
 * wait on the same condition.
 */
#include "relay_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <regex>
#include <string_view>

#include "support/patience.h"

extern char** environ;

namespace relay_test {

// When pipe2 or the spawn fails, `pid_` stays -1 and `port_` 0, which is how `port()` reports it.
relayProcess::relayProcess(const std::vector<std::string>& options) {
  int pipe[2];
  // not inherited by other programs this test starts meanwhile, which would
  // keep the relay's output open after it ended
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  std::vector<std::string> args = {VELMORA_RELAY_PROGRAM, "--listen", "127.0.0.1", "--port", "0"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // argv points into the strings of `args`, so `args` must outlive posix_spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe[0]);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(pipe[0]);
    return;
  }
  reader_ = std::thread([this, from = pipe[0]] { readOutput(from); });
  // "listening ws://127.0.0.1:PORT/ws" (wss:// with a certificate), alone on
  // its line or as the text of a JSON one
  const std::regex listening("listening wss?://127\\.0\\.0\\.1:([0-9]+)/ws");
  std::smatch found;
  std::unique_lock lock(mu_);
  // If the relay ends first or the time passes, `found` stays empty and the port stays 0.
  cv_.wait_for(lock, testing_support::patient(30s),
               [&] { return ended_ || std::regex_search(output_, found, listening); });
  if (found.empty()) return;
  const std::string digits = found[1];
  // A number too large for uint16_t leaves `port_` at 0.
  std::from_chars(digits.data(), digits.data() + digits.size(), port_);
}

relayProcess::~relayProcess() {
  if (pid_ > 0) {
    // The join comes after this wait because the pipe reaches end of file only once the process
    // has gone.
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (reader_.joinable()) reader_.join();
}

void relayProcess::signal(int number) const {
  if (pid_ > 0) kill(pid_, number);
}

bool relayProcess::waitForOutput(const std::string& text, int times, std::chrono::milliseconds limit) {
  auto count = [&] {
    int n = 0;
    for (std::size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + text.size())) ++n;
    return n;
  };
  std::unique_lock lock(mu_);
  // wait_for also returns true when the output ended, so the count is checked again.
  return cv_.wait_for(lock, testing_support::patient(limit), [&] { return count() >= times || ended_; }) &&
         count() >= times;
}

int relayProcess::waitForExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  {
    // Its output ends when it does: the pipe's writing end is its alone.
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, testing_support::patient(limit), [&] { return ended_; })) return -1;
  }
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return -1;
  // Reset so that the destructor neither signals nor waits for a process already reaped.
  pid_ = -1;
  // For example, SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void relayProcess::readOutput(int from) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(from, chunk, sizeof chunk);
    // 0 is end of file and a negative value a read error; either one ends the output.
    if (n <= 0) break;
    std::lock_guard lock(mu_);
    output_.append(chunk, static_cast<std::size_t>(n));
    cv_.notify_all();
  }
  ::close(from);
  std::lock_guard lock(mu_);
  ended_ = true;
  cv_.notify_all();
}

std::size_t relayProcess::residentBytes() const {
  if (pid_ <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("VmRSS:")) continue;
    std::size_t kib = 0;
    const std::size_t at = line.find_first_of("0123456789");
    if (at == std::string::npos) return 0;
    std::from_chars(line.data() + at, line.data() + line.size(), kib);
    // The line is in KiB: "VmRSS:  2048 kB" gives 2097152.
    return kib * 1024;
  }
  return 0;
}

std::string relayProcess::output() const {
  std::lock_guard lock(mu_);
  return output_;
}

}  // namespace relay_test
