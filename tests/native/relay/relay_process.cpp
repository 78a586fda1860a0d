#include "relay_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <string_view>

extern char** environ;

namespace relay_test {

relayProcess::relayProcess(const std::vector<std::string>& options) {
  int pipe[2];
  if (::pipe(pipe) != 0) return;
  std::vector<std::string> args = {VELMORA_RELAY_PROGRAM, "--listen", "127.0.0.1", "--port", "0"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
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
  // "listening ws://127.0.0.1:PORT/ws"
  constexpr std::string_view marker = "listening ws://127.0.0.1:";
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::seconds(30),
               [&] { return ended_ || output_.find("/ws\n", output_.find(marker)) != std::string::npos; });
  const std::size_t at = output_.find(marker);
  if (at == std::string::npos) return;
  const char* digits = output_.data() + at + marker.size();
  std::from_chars(digits, output_.data() + output_.size(), port_);
}

relayProcess::~relayProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (reader_.joinable()) reader_.join();
}

void relayProcess::killNow() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void relayProcess::readOutput(int from) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(from, chunk, sizeof chunk);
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
    return kib * 1024;
  }
  return 0;
}

std::string relayProcess::output() const {
  std::lock_guard lock(mu_);
  return output_;
}

}  // namespace relay_test
