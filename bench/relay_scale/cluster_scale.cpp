// The relay cluster at scale: three nodes on one Redis, 30,000 simulated
// hosts (three host_fleet processes, 10,000 each), then:
//   - registrations per second, until the directory holds every host;
//   - relay memory and Redis memory per host;
//   - hello-to-request p50 and p99 for viewers at the host's node and at
//     another node (sent on), 30,000 hosts online;
//   - a node's forwarding throughput in cluster mode against a relay alone;
//   - the time from `kill -9` of a node to all its hosts registered again at
//     the others (they dial again 3 s after their connection ends).
// Prints a table; nothing here asserts a figure.
//
//   build/native/bench/relay_scale/cluster_scale [HOSTS-PER-FLEET]
#include <utility>  // Boost 1.74 needs std::exchange declared first

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "redis_process.h"
#include "relay_client.h"
#include "relay_process.h"

extern char** environ;

namespace {

using namespace relay_test;
using clock_type = std::chrono::steady_clock;

const std::vector<std::string> nodeNames = {"a", "b", "c"};
constexpr std::uint64_t firstId = 100000000;

// A child program, ended with SIGTERM when this object goes.
class child {
 public:
  explicit child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  child(const child&) = delete;
  child& operator=(const child&) = delete;

 private:
  pid_t pid_ = -1;
};

// Directory entries, all, or those not held by `except`.
long long directoryEntries(const redisProcess& redis, const std::string& except = "") {
  const std::string reply = redis.call({"EVAL",
                                        "local n = 0 for _, k in ipairs(redis.call('KEYS', 'velmora:dir:*')) do "
                                        "if redis.call('GET', k) ~= ARGV[1] then n = n + 1 end end return n",
                                        "0", except});
  return std::atoll(reply.c_str());
}

long long redisMemory(const redisProcess& redis) {
  const std::string info = redis.call({"INFO", "memory"});
  const std::size_t at = info.find("used_memory:");
  return at == std::string::npos ? 0 : std::atoll(info.c_str() + at + 12);
}

// Waits until `done` holds or `limit` passes; the time it took, or a
// negative one when it did not.
template <class Done>
double secondsUntil(Done done, std::chrono::seconds limit) {
  const auto start = clock_type::now();
  while (!done()) {
    if (clock_type::now() - start > limit) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

nlohmann::json jsonOf(client& c) {
  auto m = c.next();
  if (!m || (*m).binary) return nlohmann::json::object();
  nlohmann::json j = nlohmann::json::parse((*m).data, nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

// One viewer's wait, from connecting until the relay says its request is
// with the host (the relay sends both at once); 0 when it did not come.
double helloToRequest(const std::vector<std::uint16_t>& ports, std::size_t node, bool elsewhere,
                      const std::string& id) {
  const auto start = clock_type::now();
  client viewer, followed;
  client* asking = &viewer;
  if (!viewer.from("127.0.0.250").connect(ports[elsewhere ? (node + 1) % ports.size() : node]) ||
      !viewer.hello("viewer", id))
    return 0;
  nlohmann::json answer = jsonOf(viewer);
  if (elsewhere) {
    if (answer.value("state", "") != "moved") return 0;
    if (!followed.from("127.0.0.250").connect(ports[node], answer.value("path", "")) || !followed.hello("viewer", id))
      return 0;
    asking = &followed;
    answer = jsonOf(followed);
  }
  const double took = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  beast::error_code ignored;
  asking->ws().close(websocket::close_code::normal, ignored);
  return answer.value("state", "") == "waiting" ? took : 0;
}

// Host to viewer through the relay at `port`: MB/s over `messages` of 1 MiB.
double forwarding(std::uint16_t port, const std::string& id, int messages) {
  client host, viewer;
  if (!host.connect(port) || !host.hello("host", id)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // registered (the directory's round trip)
  if (!viewer.connect(port) || !viewer.hello("viewer", id)) return 0;
  auto request = host.next();
  if (!request) return 0;
  const nlohmann::json req = nlohmann::json::parse((*request).data, nullptr, false);
  if (!host.text(R"({"type":"accept","rid":)" + std::to_string(req.value("rid", 0)) + "}")) return 0;
  jsonOf(viewer);  // waiting
  jsonOf(viewer);  // accepted
  const std::string piece = "\x01" + std::string(1024 * 1024 - 1, 'p');
  const auto start = clock_type::now();
  std::thread sender([&] {
    for (int i = 0; i < messages; ++i)
      if (!host.write(true, piece, std::chrono::seconds(30))) return;
  });
  int got = 0;
  while (got < messages) {
    auto m = viewer.next(std::chrono::seconds(30));
    if (!m) break;
    if ((*m).binary) ++got;
  }
  sender.join();
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  return got == messages ? messages / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t perFleet = argc > 1 ? std::stoul(argv[1]) : 10000;
  const std::size_t hosts = perFleet * nodeNames.size();
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  redisProcess redis;
  if (!redis.error().empty()) {
    std::fprintf(stderr, "redis-server: %s\n", redis.error().c_str());
    return 1;
  }
  const std::string url = "redis://127.0.0.1:" + std::to_string(redis.port());
  const std::vector<std::string> roomy = {
      "--registered-per-address", "1000000", "--unregistered-per-address", "1000000", "--connections", "19800",
      "--accepts-per-address",    "0",       "--hellos-per-address",       "0"};
  std::vector<std::unique_ptr<relayProcess>> nodes;
  std::vector<std::uint16_t> ports;
  std::string portList;
  for (const std::string& name : nodeNames) {
    std::vector<std::string> options = {"--node", name, "--redis", url};
    options.insert(options.end(), roomy.begin(), roomy.end());
    nodes.push_back(std::make_unique<relayProcess>(options));
    if (nodes.back()->port() == 0 || !nodes.back()->waitForOutput("Redis answers")) {
      std::fprintf(stderr, "node %s: %s\n", name.c_str(), nodes.back()->output().c_str());
      return 1;
    }
    ports.push_back(nodes.back()->port());
    portList += (portList.empty() ? "" : ",") + std::to_string(ports.back());
  }
  // Forwarding: node a of the cluster against a relay alone, both with
  // nothing else to carry (before the fleets dial).
  // Three rounds in turn, each a host of its own; the medians.
  relayProcess alone({});
  std::vector<double> alones, clustered;
  for (int round = 0; round < 3; ++round) {
    alones.push_back(forwarding(alone.port(), std::to_string(900000001 + round), 256));
    clustered.push_back(forwarding(ports[0], std::to_string(900000011 + round), 256));
  }
  const double throughputAlone = percentile(alones, 0.5);
  const double throughputCluster = percentile(clustered, 0.5);

  std::size_t relayBefore = 0;
  for (auto& n : nodes) relayBefore += n->residentBytes();
  const long long redisBefore = redisMemory(redis);

  // Registrations: every fleet dials at once.
  std::vector<std::unique_ptr<child>> fleets;
  const auto dialled = clock_type::now();
  for (std::size_t k = 0; k < nodeNames.size(); ++k)
    fleets.push_back(std::make_unique<child>(
        std::vector<std::string>{HOST_FLEET_PROGRAM, std::to_string(perFleet), std::to_string(firstId + k * perFleet),
                                 "127." + std::to_string(10 + k) + ".0", portList}));
  const double registering =
      secondsUntil([&] { return directoryEntries(redis) == static_cast<long long>(hosts); }, std::chrono::seconds(300));
  if (registering < 0) {
    std::fprintf(stderr, "only %lld of %zu hosts registered\n", directoryEntries(redis), hosts);
    return 1;
  }
  const double registeringFromDial = std::chrono::duration<double>(clock_type::now() - dialled).count();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // settled: the buffers of the first messages freed
  std::size_t relayAfter = 0;
  for (auto& n : nodes) relayAfter += n->residentBytes();
  const long long redisAfter = redisMemory(redis);

  // Hello to request, 30,000 hosts online: a different host each time (host
  // i first dialled node i % 3; one whose first attempt failed is elsewhere,
  // and its sample is left out).
  std::vector<double> same, elsewhere;
  for (std::size_t s = 0; s < 400; ++s) {
    const std::size_t index = 7 + s * 37 % perFleet;
    const std::string id = std::to_string(firstId + index);
    const double took = helloToRequest(ports, index % ports.size(), s % 2 == 1, id);
    if (took > 0) (s % 2 ? elsewhere : same).push_back(took);
  }

  // kill -9 of node c: its hosts dial again 3 s after their connection ends.
  const long long onC = directoryEntries(redis) - directoryEntries(redis, "c");
  const auto killed = clock_type::now();
  nodes[2]->signal(SIGKILL);
  nodes[2]->waitForExit();
  const double recovered = secondsUntil([&] { return directoryEntries(redis, "c") == static_cast<long long>(hosts); },
                                        std::chrono::seconds(120));
  (void)killed;

  std::printf("cluster of 3 nodes on one Redis, %zu simulated hosts, loopback, this machine\n\n", hosts);
  std::printf("%-52s %12s\n", "measure", "figure");
  std::printf("%-52s %12.0f\n", "registrations per second (all dialled at once)", hosts / registeringFromDial);
  std::printf("%-52s %12.1f\n", "relay memory per host, KiB (3 nodes together)",
              (static_cast<double>(relayAfter) - relayBefore) / hosts / 1024);
  std::printf("%-52s %12.0f\n", "Redis memory per host, bytes", static_cast<double>(redisAfter - redisBefore) / hosts);
  std::printf("%-52s %12.2f\n", "hello to request p50, same node, ms", percentile(same, 0.5));
  std::printf("%-52s %12.2f\n", "hello to request p99, same node, ms", percentile(same, 0.99));
  std::printf("%-52s %12.2f\n", "hello to request p50, another node (sent on), ms", percentile(elsewhere, 0.5));
  std::printf("%-52s %12.2f\n", "hello to request p99, another node (sent on), ms", percentile(elsewhere, 0.99));
  std::printf("%-52s %6zu %5zu\n", "  samples (same, another)", same.size(), elsewhere.size());
  std::printf("%-52s %12.0f\n", "forwarding, a relay alone, MiB/s (median of 3)", throughputAlone);
  std::printf("%-52s %12.0f\n", "forwarding, a node of the cluster, MiB/s (median of 3)", throughputCluster);
  std::printf("%-52s %12.2f\n", "  cluster / alone", throughputAlone > 0 ? throughputCluster / throughputAlone : 0.0);
  std::printf("%-52s %12lld\n", "hosts on the killed node", onC);
  std::printf("%-52s %12.2f\n", "kill -9 to all its hosts registered again, s", recovered);
  return 0;
}
