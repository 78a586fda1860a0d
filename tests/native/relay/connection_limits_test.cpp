// Strangers from many addresses against the relay's connection limits: the
// attacks play many sources over loopback (127.0.0.2, 127.0.0.3, ...).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "relay/link.h"
#include "relay/server.h"
#include "relay_client.h"
#include "running_relay.h"
#include "support/patience.h"
#include "support/test_pki.h"
#include "support/temp_dir.h"

namespace {

using namespace relay::aliases;
using namespace std::chrono_literals;
using relay_test::client;
using relay_test::runningRelay;
namespace closeCode = relay::closeCode;

// Whether `host`, connecting from `from`, gets registered under `id`: once
// a ping sent after its hello is answered (or the connection has ended),
// the relay has handled the hello.
bool registers(runningRelay& r, client& host, const std::string& from, const std::string& id) {
  const std::size_t before = r.hostsOnline();
  if (!host.from(from).connect(r.port()) || !host.hello("host", id)) return false;
  host.pingPong();
  return r.hostsOnline() > before;
}

// Fake hosts from one address after another take every place a registration
// may take; they need do no more than stay connected. The relay still
// serves its page, and a viewer still reaches a real host that is online.
TEST(RelayConnectionLimits, StrangersHoldingEveryRegistrationLeaveTheRelayOpen) {
  relay::serverOptions options;
  options.connections = {.unregisteredPerKey = 2, .registeredPerKey = 4, .inAll = 20};
  runningRelay r(options);
  client real;
  ASSERT_TRUE(registers(r, real, "127.0.0.1", "123456789"));

  std::vector<std::unique_ptr<client>> fakes;
  std::map<std::string, int> perAddress;
  for (int a = 2; a <= 12; ++a) {
    const std::string from = "127.0.0." + std::to_string(a);
    for (int n = 0; n < 6; ++n) {
      auto fake = std::make_unique<client>();
      if (!registers(r, *fake, from, std::to_string(200000000 + a * 10 + n))) break;
      ++perAddress[from];
      fakes.push_back(std::move(fake));
    }
  }
  EXPECT_EQ(perAddress["127.0.0.2"], 4) << "hosts from one address";
  EXPECT_EQ(r.hostsOnline(), 18u) << "registered ones take nine tenths of the relay";

  EXPECT_EQ(relay_test::get(r.port(), "/", "127.0.0.20").status, 200u);
  client viewer;
  ASSERT_TRUE(viewer.from("127.0.0.21").connect(r.port()) && viewer.hello("viewer"));
  auto request = real.finishRead();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->data, R"({"ip":"127.0.0.21","rid":1,"type":"req"})");
}

// Connections that say nothing hold few places of their address: those are
// the cheapest to hold.
TEST(RelayConnectionLimits, ConnectionsOnTheirWayInAreFewPerAddress) {
  relay::serverOptions options;
  options.connections = {.unregisteredPerKey = 2, .registeredPerKey = 100, .inAll = 1000};
  runningRelay r(options);
  std::vector<std::unique_ptr<client>> silent;
  for (int i = 0; i < 2; ++i) {
    silent.push_back(std::make_unique<client>());
    ASSERT_TRUE(silent.back()->from("127.0.0.2").connect(r.port()));
  }
  auto askFrom = [&](const std::string& from) {
    client viewer;
    if (!viewer.from(from).connect(r.port()) || !viewer.hello("viewer", "987654321")) return -1;
    return viewer.closeCode();
  };
  EXPECT_EQ(askFrom("127.0.0.2"), closeCode::kTooMany);
  EXPECT_EQ(relay_test::get(r.port(), "/", "127.0.0.2").status, 503u);
  EXPECT_EQ(askFrom("127.0.0.3"), closeCode::kNoHost) << "another address is let in";
}

// A source that opens connections faster than its rate is closed at once,
// unanswered, however briefly each one stays.
TEST(RelayConnectionLimits, NewConnectionsPerAddressHaveARate) {
  relay::serverOptions options;
  options.acceptBurst = 3;
  options.acceptEvery = std::chrono::hours(1);
  runningRelay r(options);
  auto askFrom = [&](const std::string& from) {
    client viewer;
    if (!viewer.from(from).connect(r.port()) || !viewer.hello("viewer", "987654321")) return -1;
    return viewer.closeCode();
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(askFrom("127.0.0.2"), closeCode::kNoHost) << i;
  EXPECT_EQ(askFrom("127.0.0.2"), -1) << "closed before the WebSocket opens";
  EXPECT_EQ(askFrom("127.0.0.3"), closeCode::kNoHost) << "another address has its own rate";
}

// Whether the relay ends a connection that sends nothing at all (no TLS
// handshake, no HTTP request) within `limit`.
bool dropsASilentConnection(std::uint16_t port, std::chrono::milliseconds limit) {
  net::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return false;
  char byte = 0;
  bool ended = false;
  socket.async_read_some(net::buffer(&byte, 1), [&](beast::error_code e, std::size_t) { ended = bool(e); });
  io.run_for(testing_support::patient(limit));
  return ended;
}

TEST(RelayConnectionLimits, ASilentConnectionIsDroppedAfterTheHandshakeTime) {
  const testing_support::tempDir folder("relay-silent");
  testing_support::testPKI pki = testing_support::makeTestPKI({"localhost"}, {"127.0.0.1"});
  for (bool tls : {false, true}) {
    relay::serverOptions options;
    options.handshakeTimeout = 200ms;
    if (tls) {
      options.certFile = folder.write("cert.pem", pki.certPem);
      options.keyFile = folder.write("key.pem", pki.keyPem);
    }
    runningRelay r(options);
    ASSERT_EQ(r.error(), "");
    EXPECT_TRUE(dropsASilentConnection(r.port(), 10s)) << (tls ? "TLS" : "plain");
  }
}

}  // namespace
