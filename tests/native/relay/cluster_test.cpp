// Nodes of a relay cluster sharing one Redis: the real redis-server, nodes
// in this program (and one as a process of its own where it must die).
#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay_client.h"
#include "relay_process.h"
#include "running_relay.h"
#include "support/eventually.h"
#include "support/haproxy_process.h"
#include "redis_process.h"

namespace relay_test {
namespace {

using testing_support::eventually;
namespace closeCode = relay::closeCode;

const std::string clusterId = "123456789";
const std::string firstSecret(64, 'a');
const std::string secondSecret(64, 'b');

std::string hostHelloWith(const std::string& secret) {
  return R"({"role":"host","id":")" + clusterId + R"(","secret":")" + secret + R"("})";
}

std::string redisUrl(const redisProcess& redis) { return "redis://127.0.0.1:" + std::to_string(redis.port()); }

relay::serverOptions inCluster(relay::serverOptions options, const std::string& name, const redisProcess& redis) {
  options.nodeName = name;
  options.redisUrl = redisUrl(redis);
  return options;
}

// A node in this program.
struct clusterNode {
  clusterNode(const std::string& name, const redisProcess& redis, relay::serverOptions options = {})
      : relay(inCluster(std::move(options), name, redis)) {}
  // In the cluster: its Redis connection is up.
  [[nodiscard]] bool joined() const { return count("Redis answers") > 0; }
  // The lines of its log that contain `part`.
  [[nodiscard]] std::size_t count(std::string_view part) const {
    const std::string log = relay.log();
    std::size_t n = 0;
    for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + part.size())) ++n;
    return n;
  }
  runningRelay relay;
};

// A host that registers at `port` and stays, once the node says it is online.
std::unique_ptr<client> hostAt(runningRelay& at, const std::string& hello) {
  auto host = std::make_unique<client>();
  if (!host->connect(at.port()) || !host->text(hello)) return nullptr;
  if (!eventually([&] { return at.hostsOnline() == 1; }, std::chrono::seconds(5))) return nullptr;
  return host;
}

// The relay's message, parsed; an empty object when none came in time or
// it is not a JSON object.
nlohmann::json jsonFrom(client& c) {
  auto m = c.next();
  nlohmann::json parsed = m && !m->binary ? nlohmann::json::parse(m->data, nullptr, false) : nlohmann::json();
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

TEST(RelayCluster, AViewerAtAnotherNodeIsSentToTheNodeOfItsHost) {
  redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  clusterNode a("a", redis), b("b", redis);
  ASSERT_TRUE(eventually([&] { return a.joined() && b.joined(); })) << a.relay.log() << b.relay.log();

  auto host = hostAt(a.relay, hostHelloWith(firstSecret));
  ASSERT_TRUE(host) << a.relay.log();

  client viewer;
  ASSERT_TRUE(viewer.connect(b.relay.port()) && viewer.hello("viewer", clusterId));
  const nlohmann::json moved = jsonFrom(viewer);
  EXPECT_EQ(moved, nlohmann::json::parse(R"({"type":"relay","state":"moved","path":"/node/a/ws"})"));
  EXPECT_EQ(viewer.closeCode(), closeCode::kElsewhere);

  // The page asks again at the path it was given (here straight at the node;
  // through the balancer the path alone picks the node).
  client followed;
  ASSERT_TRUE(followed.connect(a.relay.port(), "/node/a/ws") && followed.hello("viewer", clusterId));
  EXPECT_EQ(jsonFrom(followed), nlohmann::json::parse(R"({"type":"relay","state":"waiting"})"));
  const nlohmann::json request = jsonFrom(*host);
  EXPECT_EQ(request.value("type", ""), "req");

  client wrongNode;  // a node takes only its own path
  EXPECT_FALSE(wrongNode.connect(a.relay.port(), "/node/b/ws"));
}

// One directory: a second registration of an online ID is refused at any
// node, the binding to a secret holds at every node, and an ID whose host
// left is free at once for its secret at another node.
TEST(RelayCluster, AnIdIsOnlineAtOneNodeAndBoundEverywhere) {
  redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  clusterNode a("a", redis), b("b", redis);
  ASSERT_TRUE(eventually([&] { return a.joined() && b.joined(); }));

  auto host = hostAt(a.relay, hostHelloWith(firstSecret));
  ASSERT_TRUE(host) << a.relay.log();
  for (const std::string& secret : {firstSecret, secondSecret}) {
    client second;
    ASSERT_TRUE(second.connect(b.relay.port()) && second.text(hostHelloWith(secret)));
    EXPECT_EQ(second.closeCode(), closeCode::kIdOnline);
  }
  EXPECT_EQ(b.count("is already online at node a"), 1u) << b.relay.log();
  EXPECT_EQ(b.count("is bound to another host's secret"), 1u) << b.relay.log();

  host.reset();  // the host leaves node a
  ASSERT_TRUE(eventually([&] { return a.relay.hostsOnline() == 0; }));
  client stranger;
  ASSERT_TRUE(stranger.connect(b.relay.port()) && stranger.text(hostHelloWith(secondSecret)));
  EXPECT_EQ(stranger.closeCode(), closeCode::kIdOnline) << "bound to the first host's secret";
  EXPECT_TRUE(hostAt(b.relay, hostHelloWith(firstSecret))) << b.relay.log();
}

// A flood spread over the nodes is counted once: the first messages of one
// address share one allowance, whichever node each reaches.
TEST(RelayCluster, FirstMessagesOfAnAddressAreCountedOnceOverTheNodes) {
  redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  relay::serverOptions limited;
  limited.limits.helloBurst = 4;
  limited.limits.helloEvery = std::chrono::hours(1);
  clusterNode a("a", redis, limited), b("b", redis, limited), c("c", redis, limited);
  ASSERT_TRUE(eventually([&] { return a.joined() && b.joined() && c.joined(); }));

  clusterNode* nodes[] = {&a, &b, &c};
  std::vector<int> codes;
  for (int i = 0; i < 6; ++i) {
    client viewer;
    viewer.from("127.0.0.7");
    ASSERT_TRUE(viewer.connect(nodes[i % 3]->relay.port()) && viewer.hello("viewer", "987654321"));
    codes.push_back(viewer.closeCode());
  }
  const std::vector<int> expected{closeCode::kNoHost, closeCode::kNoHost,  closeCode::kNoHost,
                                  closeCode::kNoHost, closeCode::kTooMany, closeCode::kTooMany};
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(a.count("too many first messages from 127.0.0.7") + b.count("too many first messages from 127.0.0.7") +
                c.count("too many first messages from 127.0.0.7"),
            1u)
      << "the run of refusals is said once";
  client elsewhere;  // another address has its own
  elsewhere.from("127.0.0.8");
  ASSERT_TRUE(elsewhere.connect(b.relay.port()) && elsewhere.hello("viewer", "987654321"));
  EXPECT_EQ(elsewhere.closeCode(), closeCode::kNoHost);
}

// A node killed outright: its hosts register at another node and keep
// their IDs, which the directory frees once the dead node's heartbeat has
// run out; the binding still turns strangers away.
TEST(RelayCluster, TheHostsOfAKilledNodeKeepTheirIdsAtAnother) {
  redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  relayProcess a({"--node", "a", "--redis", redisUrl(redis)});
  ASSERT_NE(a.port(), 0) << a.output();
  clusterNode b("b", redis);
  ASSERT_TRUE(eventually([&] { return b.joined() && a.output().find("Redis answers") != std::string::npos; }))
      << a.output();

  client host;
  ASSERT_TRUE(host.connect(a.port()) && host.text(hostHelloWith(firstSecret)));
  ASSERT_TRUE(eventually([&] {  // registered at a: b sends viewers there
    client viewer;
    return viewer.connect(b.relay.port()) && viewer.hello("viewer", clusterId) &&
           viewer.closeCode() == closeCode::kElsewhere;
  })) << a.output();

  a.signal(SIGKILL);  // as a crash or a power cut would
  ASSERT_EQ(a.waitForExit(std::chrono::seconds(10)), 128 + SIGKILL);
  EXPECT_EQ(host.closeCode(), 0) << "the connection just ends";

  // The host dials again (through the balancer, to b); refused while a's
  // heartbeat still runs, then taken.
  std::unique_ptr<client> again;
  ASSERT_TRUE(eventually(
      [&] {
        again = hostAt(b.relay, hostHelloWith(firstSecret));
        return again != nullptr;
      },
      std::chrono::seconds(20)))
      << b.relay.log();
  client viewer;
  ASSERT_TRUE(viewer.connect(b.relay.port()) && viewer.hello("viewer", clusterId));
  EXPECT_EQ(jsonFrom(viewer), nlohmann::json::parse(R"({"type":"relay","state":"waiting"})"));
  client stranger;
  ASSERT_TRUE(stranger.connect(b.relay.port()) && stranger.text(hostHelloWith(secondSecret)));
  EXPECT_EQ(stranger.closeCode(), closeCode::kIdOnline);
}

// Redis gone: the sessions under way go on, what needs the directory is
// refused with a code of its own, the node says so once; when Redis is
// back (empty, as after a restart without its files) the node puts its
// hosts back into the directory.
TEST(RelayCluster, WithoutRedisSessionsGoOnAndHostsReturnToTheDirectoryAfter) {
  redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  relay::serverOptions watched;
  watched.metricsFrom = *relay::addressList::parse("127.0.0.1");
  clusterNode a("a", redis), b("b", redis, watched);
  ASSERT_TRUE(eventually([&] { return a.joined() && b.joined(); }));

  auto host = hostAt(a.relay, hostHelloWith(firstSecret));
  ASSERT_TRUE(host);
  client viewer;
  ASSERT_TRUE(viewer.connect(a.relay.port()) && viewer.hello("viewer", clusterId));
  const nlohmann::json request = jsonFrom(*host);
  ASSERT_EQ(request.value("type", ""), "req");
  ASSERT_TRUE(host->text(R"({"type":"accept","rid":)" + std::to_string(request.value("rid", 0)) + "}"));
  ASSERT_EQ(jsonFrom(viewer).value("state", ""), "waiting");
  ASSERT_EQ(jsonFrom(viewer).value("state", ""), "accepted");
  ASSERT_EQ(jsonFrom(*host).value("on", false), true);

  // A Redis that answers nothing holds back no message of the viewing.
  redis.freeze();
  client waitingForRedis;
  ASSERT_TRUE(waitingForRedis.connect(b.relay.port()) && waitingForRedis.hello("viewer", clusterId));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(host->text(R"({"type":"qual","i":)" + std::to_string(10 + i) + "}"));
    EXPECT_EQ(jsonFrom(viewer).value("i", -1), 10 + i);
  }
  EXPECT_EQ(waitingForRedis.closeCode(std::chrono::seconds(10)), closeCode::kUnavailable) << "once its wait runs out";
  redis.thaw();

  redis.kill();
  ASSERT_TRUE(eventually([&] { return a.count("Redis cannot be reached") == 1; })) << a.relay.log();

  for (int i = 0; i < 3; ++i) {  // the viewing goes on, both ways
    ASSERT_TRUE(host->text(R"({"type":"qual","i":)" + std::to_string(i) + "}"));
    EXPECT_EQ(jsonFrom(viewer).value("i", -1), i);
    ASSERT_TRUE(viewer.text(R"({"t":"ping","n":)" + std::to_string(i) + "}"));
    EXPECT_EQ(jsonFrom(*host).value("n", -1), i);
  }
  client lookingElsewhere;
  ASSERT_TRUE(lookingElsewhere.connect(b.relay.port()) && lookingElsewhere.hello("viewer", clusterId));
  EXPECT_EQ(lookingElsewhere.closeCode(), closeCode::kUnavailable);
  client newHost;
  ASSERT_TRUE(newHost.connect(b.relay.port()) && newHost.text(hostHelloWith(secondSecret)));
  EXPECT_EQ(newHost.closeCode(), closeCode::kUnavailable);
  EXPECT_EQ(a.count("Redis cannot be reached"), 1u) << "said once, not per message";
  const httpReply metrics = get(b.relay.port(), "/metrics");
  const std::size_t errors = metrics.body.find("\nrelay_redis_errors_total ");
  ASSERT_NE(errors, std::string::npos) << metrics.body;
  EXPECT_GE(std::stoi(metrics.body.substr(errors + 25)), 2) << "the lookup and the registration b could not make";

  ASSERT_EQ(redis.start(), "");
  EXPECT_TRUE(eventually(
      [&] {
        client later;
        return later.connect(b.relay.port()) && later.hello("viewer", clusterId) &&
               later.closeCode() == closeCode::kElsewhere;
      },
      std::chrono::seconds(20)))
      << "a's host back in the directory\n"
      << a.relay.log();
}

// A value in Redis that no node wrote: refused as unavailable and said
// once, never a crash.
TEST(RelayCluster, AValueTheRelayDidNotWriteIsAnErrorSaidOnce) {
  redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  clusterNode a("a", redis);
  ASSERT_TRUE(eventually([&] { return a.joined(); }));
  ASSERT_EQ(redis.call({"SET", "velmora:dir:" + clusterId, "Not a node!"}), "OK");
  ASSERT_EQ(redis.call({"SET", "velmora:bind:987654321", "short"}), "OK");
  for (int i = 0; i < 3; ++i) {
    client viewer;
    ASSERT_TRUE(viewer.connect(a.relay.port()) && viewer.hello("viewer", clusterId));
    EXPECT_EQ(viewer.closeCode(), closeCode::kUnavailable);
    client host;
    ASSERT_TRUE(host.connect(a.relay.port()) &&
                host.text(R"({"role":"host","id":"987654321","secret":")" + firstSecret + R"("})"));
    EXPECT_EQ(host.closeCode(), closeCode::kUnavailable);
  }
  EXPECT_EQ(a.count("no usable answer"), 1u) << a.relay.log();
  ASSERT_EQ(redis.call({"DEL", "velmora:dir:" + clusterId}), "1");
  EXPECT_TRUE(hostAt(a.relay, hostHelloWith(firstSecret))) << "a usable answer again";
}

}  // namespace
}  // namespace relay_test

namespace relay_test {
namespace {

// The whole deployment: Redis, two nodes as processes of their own and
// HAProxy in front of them, clients on their own loopback addresses. A
// viewer reaches its host whichever node the balancer gave it, and when
// the host's node is killed outright the host dials again through the
// balancer, lands on the other node and keeps its ID.
TEST(RelayClusterBehindHAProxy, AViewerFindsItsHostFromAnyNodeAndAKilledNodesHostKeepsItsId) {
  redisProcess redis;
  ASSERT_EQ(redis.error(), "");
  auto nodeProcess = [&](const std::string& name) {
    return std::make_unique<relayProcess>(
        std::vector<std::string>{"--node", name, "--redis", redisUrl(redis), "--proxy-from", "127.0.0.1"});
  };
  std::map<std::string, std::unique_ptr<relayProcess>> nodes;
  nodes["a"] = nodeProcess("a");
  nodes["b"] = nodeProcess("b");
  for (auto& [name, node] : nodes) {
    ASSERT_NE(node->port(), 0) << node->output();
    ASSERT_TRUE(node->waitForOutput("Redis answers")) << node->output();
  }
  testing_support::haproxyProcess balancer({{"a", nodes["a"]->port()}, {"b", nodes["b"]->port()}});
  ASSERT_NE(balancer.port(), 0) << balancer.output();

  const std::string registered = "host registered: ID " + clusterId + " from 127.0.0.5";
  auto holderOf = [&]() -> std::string {
    for (auto& [name, node] : nodes)
      if (node && node->output().find(registered) != std::string::npos) return name;
    return {};
  };
  auto host = std::make_unique<client>();
  ASSERT_TRUE(host->from("127.0.0.5").connect(balancer.port()) && host->text(hostHelloWith(firstSecret)));
  ASSERT_TRUE(eventually([&] { return !holderOf().empty(); })) << nodes["a"]->output() << nodes["b"]->output();
  const std::string holder = holderOf(), survivor = holder == "a" ? "b" : "a";

  // A viewer through the balancer, at `path`: sent on to the host's node
  // if it landed on another one, through the same balancer.
  bool wasMoved = false;
  auto viewerReaches = [&](client& host, const std::string& path) {
    client viewer;
    if (!viewer.from("127.0.0.6").connect(balancer.port(), path) || !viewer.hello("viewer", clusterId)) return false;
    nlohmann::json first = jsonFrom(viewer);
    client followed;
    wasMoved = first.value("state", "") == "moved";
    if (wasMoved) {
      if (viewer.closeCode() != closeCode::kElsewhere) return false;
      if (!followed.from("127.0.0.6").connect(balancer.port(), first.value("path", "")) ||
          !followed.hello("viewer", clusterId))
        return false;
      first = jsonFrom(followed);
    }
    const nlohmann::json request = jsonFrom(host);
    beast::error_code ignored;  // the viewer leaves: its request is withdrawn
    (followed.ws().is_open() ? followed : viewer).ws().close(websocket::close_code::normal, ignored);
    return first.value("state", "") == "waiting" && request.value("type", "") == "req" &&
           request.value("ip", "") == "127.0.0.6" && jsonFrom(host).value("type", "") == "cancel";
  };
  EXPECT_TRUE(viewerReaches(*host, "/node/" + survivor + "/ws"));
  EXPECT_TRUE(wasMoved) << "the other node sends the viewer on";
  EXPECT_TRUE(viewerReaches(*host, "/ws")) << "whichever node the balancer picks";

  nodes[holder]->signal(SIGKILL);
  ASSERT_EQ(nodes[holder]->waitForExit(std::chrono::seconds(10)), 128 + SIGKILL);
  EXPECT_EQ(host->closeCode(), 0) << "the connection just ends";
  nodes[holder].reset();

  // The host dials again through the balancer until the survivor takes it.
  ASSERT_TRUE(eventually(
      [&] {
        host = std::make_unique<client>();
        return host->from("127.0.0.5").connect(balancer.port()) && host->text(hostHelloWith(firstSecret)) &&
               nodes[survivor]->waitForOutput(registered, 1, std::chrono::seconds(1));
      },
      std::chrono::seconds(30)))
      << nodes[survivor]->output();
  EXPECT_TRUE(viewerReaches(*host, "/ws")) << nodes[survivor]->output();
  EXPECT_FALSE(wasMoved);
}

}  // namespace
}  // namespace relay_test
