#include "redis_process.h"

#include <hiredis/hiredis.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/free_port_posix.h"
#include "support/patience.h"

namespace relay_test {
namespace {

// redis-server from PATH, else where Debian puts it.
std::string redisServerProgram() {
  if (const char* path = std::getenv("PATH")) {
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
      if (folder.empty()) continue;
      const std::string candidate = folder + "/redis-server";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return ::access("/usr/bin/redis-server", X_OK) == 0 ? "/usr/bin/redis-server" : "";
}

std::string shown(const redisReply& r) {
  switch (r.type) {
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
    case REDIS_REPLY_ERROR: return std::string(r.str, r.len);
    case REDIS_REPLY_INTEGER: return std::to_string(r.integer);
    case REDIS_REPLY_NIL: return "(nil)";
    case REDIS_REPLY_ARRAY: {
      std::string out;
      for (std::size_t i = 0; i < r.elements; ++i) out += (i ? " " : "") + shown(*r.element[i]);
      return out;
    }
    default: return "(unknown reply)";
  }
}

}  // namespace

redisProcess::redisProcess(std::string password) : password_(std::move(password)) {
  // Another program may take the port between the pick and the start.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = testing_support::freePort();
    error_ = start();
    if (error_.empty()) return;
  }
}

redisProcess::~redisProcess() { kill(); }

std::string redisProcess::unixPath() const { return (dir_ / "redis.sock").string(); }

std::string redisProcess::start() {
  if (pid_ > 0) return {};
  const std::string program = redisServerProgram();
  if (program.empty()) return "redis-server is not installed (scripts/setup --native installs it)";
  if (port_ == 0) return "no free port";
  std::vector<std::string> args = {program,
                                   "--port",
                                   std::to_string(port_),
                                   "--bind",
                                   "127.0.0.1",
                                   "--unixsocket",
                                   unixPath(),
                                   "--unixsocketperm",
                                   "700",
                                   "--save",
                                   "",
                                   "--appendonly",
                                   "no",
                                   "--dir",
                                   dir_.path().string(),
                                   "--logfile",
                                   (dir_ / "redis.log").string(),
                                   "--daemonize",
                                   "no"};
  if (!password_.empty()) args.insert(args.end(), {"--requirepass", password_});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server ends with this process, even one that crashes or exits
    // without running destructors: no test leaves a redis-server behind.
    // Only calls that are safe between fork and exec from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    ::dup2(nothing, STDERR_FILENO);
    ::close_range(3, ~0U, 0);  // the test's own sockets stay the test's
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid_ < 0) {
    pid_ = -1;
    return "cannot start " + program;
  }
  const auto end = std::chrono::steady_clock::now() + testing_support::patient(std::chrono::seconds(20));
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return "redis-server ended at its start:\n" + log();
    }
    if (answers()) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill();
  return "redis-server did not answer:\n" + log();
}

void redisProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGCONT);
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void redisProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void redisProcess::freeze() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGSTOP);
  int status = 0;
  ::waitpid(pid_, &status, WUNTRACED);  // returns once it has stopped
}

void redisProcess::thaw() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGCONT);
  int status = 0;
  ::waitpid(pid_, &status, WCONTINUED);
}

std::string redisProcess::log() const {
  std::ifstream in(dir_ / "redis.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool redisProcess::answers() const { return call({"PING"}) == "PONG"; }

std::string redisProcess::call(const std::vector<std::string>& args) const {
  const timeval limit{static_cast<time_t>(testing_support::patient(std::chrono::seconds(5)).count() / 1000), 0};
  redisContext* c = redisConnectWithTimeout("127.0.0.1", port_, limit);
  if (!c || c->err) {
    std::string why = c ? c->errstr : "out of memory";
    redisFree(c);
    return "(no reply: " + why + ")";
  }
  redisSetTimeout(c, limit);
  auto run = [c](const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const std::string& w : words) {
      argv.push_back(w.data());
      lengths.push_back(w.size());
    }
    auto* reply =
        static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(words.size()), argv.data(), lengths.data()));
    std::string out = reply ? shown(*reply) : "(no reply: " + std::string(c->errstr) + ")";
    freeReplyObject(reply);
    return out;
  };
  std::string out;
  if (!password_.empty()) out = run({"AUTH", password_});
  if (password_.empty() || out == "OK") out = run(args);
  redisFree(c);
  return out;
}

}  // namespace relay_test
