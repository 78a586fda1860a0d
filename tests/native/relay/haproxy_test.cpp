// Two relay nodes behind the real HAProxy, as deploy/haproxy.cfg sets it
// up: clients connect to the balancer from loopback addresses of their own
// (127.0.0.5, 127.0.0.6, ...) and each node sees them by those, through
// the PROXY protocol; the per-node route; the health checks; /metrics.
#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "relay/server.h"
#include "relay_client.h"
#include "running_relay.h"
#include "support/eventually.h"
#include "support/haproxy_process.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using namespace std::chrono_literals;
using relay_test::client;
using relay_test::get;
using relay_test::runningRelay;
using testing_support::eventually;
using testing_support::haproxyProcess;
namespace closeCode = relay::closeCode;

relay::serverOptions node(const std::string& name) {
  relay::serverOptions options;
  options.nodeName = name;
  options.proxyFrom = relay::addressList::parse("127.0.0.1").value();
  options.metricsFrom = relay::addressList::parse("127.0.0.9").value();
  return options;
}

std::string said(const haproxyProcess& balancer) {
  std::string text;
  for (const auto& [name, state] : balancer.nodeStates()) text += name + ": " + state + "\n";
  return text + balancer.output();
}

bool allUp(const haproxyProcess& balancer) {
  const std::map<std::string, std::string> states = balancer.nodeStates();
  return !states.empty() &&
         std::all_of(states.begin(), states.end(), [](const auto& s) { return s.second == "UP L7OK"; });
}

TEST(RelayBehindHAProxy, ClientsReachTheirNodeAndAreSeenByTheirOwnAddress) {
  runningRelay a(node("a")), b(node("b"));
  haproxyProcess balancer({{"a", a.port()}, {"b", b.port()}});
  ASSERT_NE(balancer.port(), 0) << balancer.output();
  ASSERT_TRUE(allUp(balancer)) << balancer.output();

  client host;
  ASSERT_TRUE(host.from("127.0.0.5").connect(balancer.port(), "/ws") && host.hello("host"));
  ASSERT_TRUE(eventually([&] { return a.hostsOnline() + b.hostsOnline() == 1; }));
  const bool onA = a.hostsOnline() == 1;
  runningRelay& holder = onA ? a : b;
  const std::string holderName = onA ? "a" : "b", otherName = onA ? "b" : "a";
  EXPECT_NE(holder.log().find("host registered: ID 123456789 from 127.0.0.5"), std::string::npos) << holder.log();

  // The other node's route reaches the other node alone, which has no such host.
  client lost;
  ASSERT_TRUE(lost.from("127.0.0.6").connect(balancer.port(), "/node/" + otherName + "/ws"));
  ASSERT_TRUE(lost.hello("viewer"));
  EXPECT_EQ(lost.closeCode(), closeCode::kNoHost);

  client viewer;
  ASSERT_TRUE(viewer.from("127.0.0.6").connect(balancer.port(), "/node/" + holderName + "/ws"));
  ASSERT_TRUE(viewer.hello("viewer"));
  auto request = host.next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->data, R"({"ip":"127.0.0.6","rid":1,"type":"req"})");
  ASSERT_TRUE(host.text(R"({"rid":1,"type":"accept"})"));
  EXPECT_EQ(viewer.next()->data, R"({"state":"waiting","type":"relay"})");
  EXPECT_EQ(viewer.next()->data, R"({"state":"accepted","type":"relay"})");
  const std::string frame = "\x01" + std::string(200000, 'h');
  ASSERT_TRUE(host.binary(frame));
  auto got = viewer.next();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, frame);
  EXPECT_EQ(holder.log().find("balancer"), std::string::npos) << "every connection had its header\n" << holder.log();
}

// Without the PROXY protocol every client would be the balancer, and one
// flooder would use up the rate of new connections for everybody. Behind
// HAProxy, each client has its own; the balancer's checks have none, so the
// nodes stay up however often they are checked.
TEST(RelayBehindHAProxy, AFlooderUsesUpOnlyItsOwnRate) {
  relay::serverOptions options = node("a");
  options.acceptBurst = 2;
  options.acceptEvery = 1h;
  runningRelay a(options);
  options.nodeName = "b";
  runningRelay b(options);
  haproxyProcess balancer({{"a", a.port()}, {"b", b.port()}});
  ASSERT_NE(balancer.port(), 0) << balancer.output();
  ASSERT_TRUE(allUp(balancer)) << balancer.output();

  int served = 0;
  for (int n = 0; n < 8; ++n)
    if (get(balancer.port(), "/", "127.0.0.5").status == 200) ++served;
  EXPECT_GE(served, 2);
  EXPECT_LE(served, 4) << "two new connections per node";
  EXPECT_EQ(get(balancer.port(), "/", "127.0.0.6").status, 200u);
  // Checked ten times a second, a node whose checks each took one of the
  // balancer's two new connections would be down within the second.
  EXPECT_TRUE(eventually(
      [&] {
        const std::map<std::string, int> seconds = balancer.secondsInState();
        return !allUp(balancer) || (seconds.size() == 2 && seconds.at("a") >= 2 && seconds.at("b") >= 2);
      },
      20s));
  EXPECT_TRUE(allUp(balancer)) << said(balancer) << a.log() << b.log();
}

TEST(RelayBehindHAProxy, ADrainingNodeIsTakenOutOfTheBalancersTurn) {
  runningRelay a(node("a")), b(node("b"));
  haproxyProcess balancer({{"a", a.port()}, {"b", b.port()}});
  ASSERT_NE(balancer.port(), 0) << balancer.output();
  ASSERT_TRUE(allUp(balancer)) << balancer.output();

  a.setDraining(true);
  EXPECT_TRUE(eventually([&] { return balancer.nodeStates()["a"].starts_with("DOWN"); }, 10s))
      << balancer.nodeStates()["a"];
  EXPECT_EQ(balancer.nodeStates()["b"], "UP L7OK");
  // New connections now all go to the other node.
  for (int n = 0; n < 4; ++n) {
    client host;
    ASSERT_TRUE(host.from("127.0.0.5").connect(balancer.port(), "/ws"));
    ASSERT_TRUE(host.hello("host", std::to_string(100000001 + n)));
    ASSERT_TRUE(host.pingPong());
  }
  EXPECT_EQ(a.hostsOnline(), 0u);

  a.setDraining(false);
  EXPECT_TRUE(eventually([&] { return allUp(balancer); }, 10s)) << balancer.output();
}

TEST(RelayBehindHAProxy, MetricsThroughTheBalancerOnlyToTheirAddresses) {
  runningRelay a(node("a")), b(node("b"));
  haproxyProcess balancer({{"a", a.port()}, {"b", b.port()}});
  ASSERT_NE(balancer.port(), 0) << balancer.output();
  for (int n = 0; n < 2; ++n) {  // whichever node answers
    const relay_test::httpReply allowed = get(balancer.port(), "/metrics", "127.0.0.9");
    EXPECT_EQ(allowed.status, 200u);
    EXPECT_NE(allowed.body.find("# TYPE relay_hosts_online gauge\n"), std::string::npos) << allowed.body;
    EXPECT_EQ(get(balancer.port(), "/metrics", "127.0.0.5").status, 404u);
  }
}

// The example in deploy/ is a configuration haproxy takes, once its
// certificate is there.
TEST(RelayBehindHAProxy, TheDeployedConfigurationIsValid) {
  testing_support::tempDir dir;
  const testing_support::testPKI pki = testing_support::makeTestPKI({"relay.example"}, {});
  const std::filesystem::path pem = dir.write("relay.pem", pki.certPem + pki.keyPem);
  std::ifstream in(std::filesystem::path(VELMORA_SOURCE_DIR) / "deploy" / "haproxy.cfg");
  ASSERT_TRUE(in);
  std::string config((std::istreambuf_iterator<char>(in)), {});
  const std::string certificate = "/etc/haproxy/certs/relay.pem";
  const std::size_t at = config.find(certificate);
  ASSERT_NE(at, std::string::npos);
  config.replace(at, certificate.size(), pem.string());
  const std::filesystem::path file = dir.write("haproxy.cfg", config);
  const std::string command = "haproxy -c -q -f " + file.string() + " 2>&1";
  FILE* check = popen(command.c_str(), "r");
  ASSERT_NE(check, nullptr);
  std::string said;
  char chunk[512];
  while (std::size_t n = fread(chunk, 1, sizeof chunk, check)) said.append(chunk, n);
  EXPECT_EQ(pclose(check), 0) << said;
}

}  // namespace
