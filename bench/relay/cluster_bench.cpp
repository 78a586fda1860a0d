// How long a viewer waits from its first message until the host hears its
// request, when it reached the host's node and when it reached another
// node of the cluster and was sent on (the page's extra round: a close, a
// new connection at the node's path, its first message again). Loopback
// and a real redis-server; the same-node case is the anchor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "redis_process.h"
#include "relay_client.h"
#include "running_relay.h"
#include "support/eventually.h"

namespace {

using namespace relay_test;

struct cluster {
  redisProcess redis;
  std::optional<runningRelay> a, b;
  std::unique_ptr<client> host;

  cluster() {
    if (!redis.error().empty()) return;
    relay::serverOptions options;
    options.redisUrl = "redis://127.0.0.1:" + std::to_string(redis.port());
    options.limits.helloBurst = 0;  // counts nothing: the benchmark is one address
    options.acceptBurst = 0;
    options.limits.askPause = std::chrono::milliseconds(0);  // each viewer leaves before the answer
    options.limits.askPauseMax = std::chrono::milliseconds(0);
    options.nodeName = "a";
    a.emplace(options);
    options.nodeName = "b";
    b.emplace(options);
    // Registered once both nodes answer: retried until the directory has it.
    const bool registered = testing_support::eventually(
        [&] {
          host = std::make_unique<client>();
          return host->connect(a->port()) && host->hello("host") &&
                 testing_support::eventually([&] { return a->hostsOnline() == 1; }, std::chrono::seconds(1));
        },
        std::chrono::seconds(20));
    if (!registered) host.reset();
  }
};

cluster& shared() {
  static cluster c;
  return c;
}

using timePoint = std::chrono::steady_clock::time_point;

// One request, timed from the viewer's connecting (the page opens its
// WebSocket) until the host has the `req`; then the viewer leaves and the
// host reads the cancel, untimed. Zero when the request did not come.
std::chrono::duration<double> askOnce(cluster& c, bool elsewhere) {
  const timePoint start = std::chrono::steady_clock::now();
  client viewer, followed;
  client* asking = &viewer;
  if (!viewer.connect((elsewhere ? c.b : c.a)->port()) || !viewer.hello("viewer")) return {};
  if (elsewhere) {
    if (viewer.closeCode() != relay::closeCode::kElsewhere) return {};
    if (!followed.connect(c.a->port(), "/node/a/ws") || !followed.hello("viewer")) return {};
    asking = &followed;
  }
  auto request = c.host->next();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  beast::error_code ignored;
  asking->ws().close(websocket::close_code::normal, ignored);
  auto cancel = c.host->next();
  if (!request || !cancel) return {};
  return took;
}

void HelloToRequest(benchmark::State& state) {
  cluster& c = shared();
  if (!c.host) {
    state.SkipWithError("no cluster: redis-server did not start or the host did not register");
    return;
  }
  const bool elsewhere = state.range(0) != 0;
  for (auto _ : state) {
    const std::chrono::duration<double> took = askOnce(c, elsewhere);
    if (took.count() == 0) {
      state.SkipWithError("a request did not reach the host");
      return;
    }
    state.SetIterationTime(took.count());
  }
  state.SetLabel(elsewhere ? "viewer at another node, sent on" : "viewer at the host's node (anchor)");
}
BENCHMARK(HelloToRequest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
