/*
 * Runs haproxy as a child process in front of relay nodes and reports their health. It writes a
 * generated configuration into a temporary folder and spawns haproxy with its output piped to a
 * reader thread, which appends to output_ under mu_. The constructor tries up to five free ports,
 * and start waits until the stats socket shows every node passing its check. nodeStates and
 * secondsInState parse the CSV that "show stat" returns over that Unix socket. stop sends SIGTERM,
 * reaps the child, then joins the reader.
 */
#include "support/haproxy_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/eventually.h"
#include "support/free_port_posix.h"

// Passed to posix_spawnp so haproxy inherits the test's environment.
extern char** environ;

namespace testing_support {
namespace {

// What haproxy's stats socket answers to one command; empty when it cannot
// be reached.
std::string askStats(const std::string& socketPath, const std::string& command) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return {};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zero-filled and one byte is held back, so the path stays terminated; a longer
  // path is cut short.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  std::string answer;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::write(s, command.data(), command.size()) == static_cast<ssize_t>(command.size())) {
    char chunk[4096];
    // Reads until the peer closes or fails, so the answer is complete only once haproxy closes its
    // end.
    for (ssize_t n; (n = ::read(s, chunk, sizeof chunk)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(s);
  return answer;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  // getline yields no empty field after a trailing comma: "a,b," splits into two fields.
  for (std::string field; std::getline(in, field, ',');) out.push_back(field);
  return out;
}

}  // namespace

haproxyProcess::haproxyProcess(std::vector<haproxyNode> nodes, std::chrono::milliseconds checkEvery)
    : nodes_(std::move(nodes)), checkEvery_(checkEvery) {
  // freePort's pick can be taken before haproxy binds, so another port is tried. port_ stays 0 if
  // all five attempts fail.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    const std::uint16_t port = freePort();
    if (port != 0 && start(port)) port_ = port;
  }
}

haproxyProcess::~haproxyProcess() { stop(); }

// The configuration follows deploy/haproxy.cfg, with the test's ports, its
// own stats socket and checks often enough for a test to see them change.
bool haproxyProcess::start(std::uint16_t port) {
  // Reaps any earlier attempt and joins its reader, since assigning to a still-joinable reader_
  // would terminate the program.
  stop();
  const std::string check = std::to_string(checkEvery_.count()) + "ms";
  std::ostringstream config;
  config << "global\n"
         << "  nbthread 1\n"
         << "  stats socket " << (dir_ / "stats.sock").string() << " mode 600 level admin\n"
         << "defaults\n"
         << "  mode http\n"
         << "  timeout connect 5s\n"
         << "  timeout client 60s\n"
         << "  timeout server 60s\n"
         << "  timeout http-request 10s\n"
         << "  timeout tunnel 1h\n"
         << "frontend public\n"
         << "  bind 127.0.0.1:" << port << "\n";
  // These use_backend rules precede default_backend, so "/node/a/..." reaches node_a alone.
  for (const haproxyNode& n : nodes_)
    config << "  use_backend node_" << n.name << " if { path_beg /node/" << n.name << "/ }\n";
  config << "  default_backend relays\n"
         << "backend relays\n"
         << "  balance leastconn\n"
         << "  http-reuse never\n"
         << "  option httpchk GET /health\n"
         << "  default-server send-proxy-v2 check check-send-proxy inter " << check << " fall 1 rise 1\n";
  for (const haproxyNode& n : nodes_) config << "  server " << n.name << " 127.0.0.1:" << n.port << "\n";
  for (const haproxyNode& n : nodes_)
    config << "backend node_" << n.name << "\n"
           << "  http-reuse never\n"
           << "  server " << n.name << " 127.0.0.1:" << n.port << " send-proxy-v2 track relays/" << n.name << "\n";
  const std::string configText = config.str();
  const std::string configFile = dir_.write("haproxy.cfg", configText).string();

  int pipe[2];
  // Stdout and stderr of the child both go to the write end.
  if (::pipe(pipe) != 0) return false;
  std::vector<std::string> args = {"haproxy", "-db", "-f", configFile};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe[0]);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  {
    std::lock_guard lock(mu_);
    // The configuration comes first in output(), then a separator, then whatever haproxy prints.
    output_ = configText + "---\n";
    if (spawned != 0) output_ += "cannot start haproxy (scripts/setup installs it): " + std::string(strerror(spawned));
  }
  if (spawned != 0) {
    pid_ = -1;
    ::close(pipe[0]);
    return false;
  }
  reader_ = std::thread([this, from = pipe[0]] { readOutput(from); });
  // Up once every node has passed a health check; a port taken meanwhile
  // ends haproxy instead.
  eventually(
      [&] {
        // An early exit, such as a port taken meanwhile, ends the wait at once.
        if (exited()) return true;
        const std::map<std::string, std::string> states = nodeStates();
        return states.size() == nodes_.size() &&
               std::all_of(states.begin(), states.end(), [](const auto& s) { return s.second == "UP L7OK"; });
      },
      std::chrono::seconds(30));
  // Success needs a live process and a row for every node; a node still DOWN after 30 s does not
  // fail the start.
  return !exited() && nodeStates().size() == nodes_.size();
}

void haproxyProcess::stop() {
  if (pid_ > 0) {
    // Once the child is reaped its pipe closes, which lets the reader's join below return.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
}

bool haproxyProcess::exited() {
  if (pid_ <= 0) return true;
  int status = 0;
  // WNOHANG returns 0 while haproxy runs. pid_ is cleared after reaping so no stale pid is waited
  // on.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  return true;
}

std::vector<std::map<std::string, std::string>> haproxyProcess::nodeStats() const {
  std::istringstream stat(askStats((dir_ / "stats.sock").string(), "show stat\n"));
  std::string line;
  // No "# " header, as with an unreachable socket's empty answer, means no rows.
  if (!std::getline(stat, line) || !line.starts_with("# ")) return {};
  const std::vector<std::string> header = fields(line.substr(2));
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(stat, line)) {
    const std::vector<std::string> values = fields(line);
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < values.size(); ++i) row[header[i]] = values[i];
    // Keeps only the server rows of backend relays, skipping the per-node backends and the
    // aggregate rows.
    if (row["pxname"] != "relays" || row["svname"] == "FRONTEND" || row["svname"] == "BACKEND") continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::map<std::string, std::string> haproxyProcess::nodeStates() const {
  std::map<std::string, std::string> states;
  for (auto& row : nodeStats()) {
    // "* L7OK" while the next check is under way: the last result is the same
    std::string check = row["check_status"];
    // For example, "* L7OK" becomes "L7OK", giving the state "UP L7OK".
    if (check.starts_with("* ")) check.erase(0, 2);
    states[row["svname"]] = row["status"] + " " + check;
  }
  return states;
}

std::map<std::string, int> haproxyProcess::secondsInState() const {
  std::map<std::string, int> seconds;
  // atoi gives 0 for a missing or non-numeric value.
  for (auto& row : nodeStats()) seconds[row["svname"]] = std::atoi(row["lastchg"].c_str());
  return seconds;
}

void haproxyProcess::readOutput(int from) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(from, chunk, sizeof chunk);
    if (n <= 0) break;
    // Locked per chunk so output() can read while haproxy is still printing.
    std::lock_guard lock(mu_);
    output_.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(from);
}

std::string haproxyProcess::output() const {
  std::lock_guard lock(mu_);
  return output_;
}

}  // namespace testing_support
