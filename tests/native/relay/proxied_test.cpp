// The relay behind a load balancer, played by the test: connections from
// the balancer's address start with a PROXY protocol v2 header, and the
// client it names is the connection's address for the hub, the limits and
// /metrics; the balancer's health checks; the node's own WebSocket route.
#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "relay/address_list.h"
#include "relay/server.h"
#include "relay_client.h"
#include "running_relay.h"
#include "support/eventually.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using namespace relay::aliases;
using namespace std::chrono_literals;
using relay_test::client;
using relay_test::get;
using relay_test::runningRelay;
namespace closeCode = relay::closeCode;

const std::string balancer = "127.0.0.1";

std::string signature() { return std::string("\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0A", 12); }

// What a balancer sends before a client's bytes: the client's address
// (to the relay's 127.0.0.1, ports 40000 and 443).
std::string proxiedFrom(const std::string& client) {
  const auto address = net::ip::make_address(client);
  std::string header = signature();
  if (address.is_v4()) {
    header += std::string("\x21\x11\x00\x0C", 4);
    for (auto b : address.to_v4().to_bytes()) header += static_cast<char>(b);
    header += std::string("\x7F\x00\x00\x01", 4);
  } else {
    header += std::string("\x21\x21\x00\x24", 4);
    for (auto b : address.to_v6().to_bytes()) header += static_cast<char>(b);
    header += std::string(15, '\0') + "\x01";
  }
  return header + std::string("\x9C\x40\x01\xBB", 4);
}

// The balancer's own connection (its health checks).
std::string local() { return signature() + std::string("\x20\x00\x00\x00", 4); }

relay::addressList addresses(const std::string& text) { return relay::addressList::parse(text).value(); }

relay::serverOptions behindBalancer() {
  relay::serverOptions options;
  options.proxyFrom = addresses(balancer);
  return options;
}

// The relay counts, logs and tells the host the address the header names;
// the balancer's own connections keep the balancer's.
TEST(RelayBehindABalancer, TheClientTheHeaderNamesIsTheConnectionsAddress) {
  runningRelay r(behindBalancer());
  client host;
  ASSERT_TRUE(host.from(balancer).preface(proxiedFrom("203.0.113.7")).connect(r.port()));
  ASSERT_TRUE(host.hello("host"));
  ASSERT_TRUE(testing_support::eventually([&] { return r.hostsOnline() == 1; }));
  EXPECT_NE(r.log().find("host registered: ID 123456789 from 203.0.113.7"), std::string::npos) << r.log();

  struct row {
    std::string preface;
    std::string seen;
  };
  const std::vector<row> rows = {
      {proxiedFrom("198.51.100.9"), "198.51.100.9"},
      {proxiedFrom("2001:db8::9"), "2001:db8::9"},
      {proxiedFrom("::ffff:192.0.2.44"), "192.0.2.44"},
      {local(), balancer},
  };
  for (const row& w : rows) {
    client viewer;
    ASSERT_TRUE(viewer.from(balancer).preface(w.preface).connect(r.port())) << w.seen;
    ASSERT_TRUE(viewer.hello("viewer"));
    auto request = host.next();
    ASSERT_TRUE(request) << w.seen;
    EXPECT_NE(request->data.find(R"("ip":")" + w.seen + R"(")"), std::string::npos) << request->data;
    // allowed and ended, so that the next one is asked at once
    auto rid = request->data.substr(request->data.find("\"rid\":") + 6);
    rid = rid.substr(0, rid.find(','));
    ASSERT_TRUE(host.text(R"({"type":"accept","rid":)" + rid + "}"));
    ASSERT_TRUE(host.next());  // viewer on
    ASSERT_TRUE(host.text(R"({"type":"kick"})"));
    EXPECT_EQ(viewer.closeCode(), closeCode::kKicked) << w.seen;
    ASSERT_TRUE(host.next());  // viewer off
  }
}

// A connection from the balancer without a header, or with a bad one, is
// closed: it cannot be told from a client's whose header went missing. From
// anywhere else a header is no more than bad input, and names no one.
TEST(RelayBehindABalancer, OnlyTheBalancerNamesClientsAndAlwaysDoes) {
  relay::serverOptions options = behindBalancer();
  options.handshakeTimeout = 1s;
  runningRelay r(options);
  EXPECT_EQ(get(r.port(), "/health", balancer, proxiedFrom("198.51.100.9")).status, 200u);
  EXPECT_EQ(get(r.port(), "/health", balancer).status, 0u) << "no header";
  EXPECT_EQ(get(r.port(), "/health", balancer, "PROXY TCP4 198.51.100.9 127.0.0.1 40000 443\r\n").status, 0u)
      << "the text form";
  EXPECT_EQ(get(r.port(), "/health", balancer, signature() + std::string("\x21\x11\x00\x04", 4) + "abcd").status, 0u)
      << "addresses too short";
  client plain;
  EXPECT_FALSE(plain.from(balancer).connect(r.port())) << "a WebSocket without a header";

  EXPECT_EQ(get(r.port(), "/health", "127.0.0.2").status, 200u);
  EXPECT_EQ(get(r.port(), "/health", "127.0.0.2", proxiedFrom("198.51.100.9")).status, 0u);

  // a balancer that sends nothing is let go after the handshake time
  net::io_context io;
  tcp::socket silent(io);
  silent.connect(tcp::endpoint(net::ip::make_address(balancer), r.port()));
  char byte = 0;
  beast::error_code ec = net::error::would_block;
  silent.async_read_some(net::buffer(&byte, 1), [&](beast::error_code e, std::size_t) { ec = e; });
  io.run_for(testing_support::patient(10s));
  EXPECT_EQ(ec, net::error::eof);
}

// One flooder behind the balancer must not lock everybody out: the rate of
// new connections is each client's, and the balancer's checks are outside it.
TEST(RelayBehindABalancer, NewConnectionsCountPerClientNotPerBalancer) {
  relay::serverOptions options = behindBalancer();
  options.acceptBurst = 2;
  options.acceptEvery = 1h;
  runningRelay r(options);
  for (int n = 0; n < 2; ++n)
    EXPECT_EQ(get(r.port(), "/health", balancer, proxiedFrom("198.51.100.9")).status, 200u) << n;
  EXPECT_EQ(get(r.port(), "/health", balancer, proxiedFrom("198.51.100.9")).status, 0u) << "over its rate";
  EXPECT_EQ(get(r.port(), "/health", balancer, proxiedFrom("198.51.100.10")).status, 200u) << "another client";
  for (int n = 0; n < 5; ++n) EXPECT_EQ(get(r.port(), "/health", balancer, local()).status, 200u) << "check " << n;
  EXPECT_NE(r.log().find("closing new connections from 198.51.100.9: too many"), std::string::npos) << r.log();
}

TEST(RelayBehindABalancer, HealthSaysWhetherTheRelayTakesNewConnections) {
  runningRelay r;
  auto health = get(r.port(), "/health");
  EXPECT_EQ(health.status, 200u);
  EXPECT_EQ(health.body, "ok\n");
  r.setDraining(true);
  health = get(r.port(), "/health");
  EXPECT_EQ(health.status, 503u);
  EXPECT_EQ(health.body, "draining\n");
  r.setDraining(false);
  EXPECT_EQ(get(r.port(), "/health").status, 200u);
  EXPECT_EQ(r.log(), "") << "no line per check";
}

// /metrics only to the addresses named for it, judged by the client's
// address when a balancer names one; what it shows follows a session.
TEST(RelayBehindABalancer, MetricsOnlyToTheirAddresses) {
  relay::serverOptions options = behindBalancer();
  options.metricsFrom = addresses("127.0.0.9,198.51.100.0/24");
  runningRelay r(options);
  EXPECT_EQ(get(r.port(), "/metrics", "127.0.0.2").status, 404u);
  EXPECT_EQ(get(r.port(), "/metrics", balancer, local()).status, 404u) << "the balancer itself is not named";
  EXPECT_EQ(get(r.port(), "/metrics", balancer, proxiedFrom("203.0.113.7")).status, 404u);
  EXPECT_EQ(get(r.port(), "/metrics", balancer, proxiedFrom("198.51.100.77")).status, 200u);
  EXPECT_EQ(get(r.port(), "/metrics", "127.0.0.9").status, 200u);
  {
    runningRelay closed;  // no --metrics-from: to no one
    EXPECT_EQ(get(closed.port(), "/metrics").status, 404u);
  }

  client host, viewer, stranger;
  ASSERT_TRUE(host.from("127.0.0.3").connect(r.port()) && host.hello("host"));
  ASSERT_TRUE(stranger.from("127.0.0.4").connect(r.port()) && stranger.hello("viewer", "987654321"));
  EXPECT_EQ(stranger.closeCode(), closeCode::kNoHost);
  ASSERT_TRUE(viewer.from("127.0.0.5").connect(r.port()) && viewer.hello("viewer"));
  ASSERT_TRUE(host.next());  // req
  ASSERT_TRUE(host.text(R"({"rid":1,"type":"accept"})"));
  EXPECT_EQ(viewer.next()->data, R"({"state":"waiting","type":"relay"})");
  EXPECT_EQ(viewer.next()->data, R"({"state":"accepted","type":"relay"})");
  const std::string frame = "\x01" + std::string(1000, 'f');
  ASSERT_TRUE(host.binary(frame));
  EXPECT_EQ(viewer.next()->data, frame);
  ASSERT_TRUE(viewer.text(R"({"t":"ping","n":1})"));
  EXPECT_EQ(host.next()->data, R"({"on":true,"type":"viewer"})");
  EXPECT_EQ(host.next()->data, R"({"t":"ping","n":1})");

  const std::vector<std::string> lines = {
      "relay_hosts_online 1",
      "relay_viewers_attached 1",
      "relay_requests_pending 0",
      "relay_sessions_begun_total 1",
      R"(relay_forwarded_bytes_total{direction="host_to_viewer"} 1001)",
      R"(relay_forwarded_bytes_total{direction="viewer_to_host"} 18)",
      R"(relay_refusals_total{reason="noHost",code="4404"} 1)",
      R"(relay_refusals_total{reason="busy",code="4429"} 0)",
      "relay_connections_open 3",  // host, viewer and this request: the stranger has gone
  };
  relay_test::httpReply metrics;
  std::string missing;
  // The stranger's connection ends once its close is answered, soon after.
  testing_support::eventually([&] {
    metrics = get(r.port(), "/metrics", "127.0.0.9");
    missing.clear();
    for (const std::string& line : lines)
      if (metrics.body.find("\n" + line + "\n") == std::string::npos) missing += line + "\n";
    return missing.empty();
  });
  EXPECT_EQ(metrics.contentType, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(missing, "") << metrics.body;
}

TEST(RelayBehindABalancer, WebSocketsOnTheNodesOwnRoute) {
  struct row {
    std::string node, path;
    bool opens;
  };
  const std::vector<row> rows = {
      {"", "/ws", true},           {"", "/node//ws", false},    {"b", "/ws", true},
      {"b", "/node/b/ws", true},   {"b", "/node/a/ws", false},  {"b", "/node/b/ws?x=1", true},
      {"b", "/node/b/wss", false}, {"b", "/node/b/", false},    {"node-7", "/node/node-7/ws", true},
      {"b", "/node/bb/ws", false}, {"bb", "/node/b/ws", false},
  };
  for (const row& w : rows) {
    relay::serverOptions options;
    options.nodeName = w.node;
    runningRelay r(options);
    client c;
    EXPECT_EQ(c.connect(r.port(), w.path), w.opens) << "node " << w.node << ", " << w.path;
  }
}

// The header comes before TLS: a relay with its own certificate behind a
// balancer that passes TLS through.
TEST(RelayBehindABalancer, TheHeaderComesBeforeTls) {
  const testing_support::testPKI pki = testing_support::makeTestPKI({"localhost"}, {"127.0.0.1"});
  testing_support::tempDir dir;
  relay::serverOptions options = behindBalancer();
  options.certFile = dir.write("cert.pem", pki.certPem);
  options.keyFile = dir.write("key.pem", pki.keyPem);
  options.metricsFrom = addresses("198.51.100.9");
  runningRelay r(options);
  ssl::context trust(ssl::context::tls_client);
  trust.add_certificate_authority(net::buffer(pki.caPem));
  trust.set_verify_mode(ssl::verify_peer);

  net::io_context io;
  beast::ssl_stream<beast::tcp_stream> stream(io, trust);
  SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
  beast::error_code ec;
  beast::get_lowest_layer(stream).expires_after(5s);
  relay_test::bindTo(beast::get_lowest_layer(stream).socket(), balancer, ec);
  if (!ec) beast::get_lowest_layer(stream).connect(tcp::endpoint(net::ip::make_address(balancer), r.port()), ec);
  const std::string header = proxiedFrom("198.51.100.9");
  if (!ec) net::write(beast::get_lowest_layer(stream).socket(), net::buffer(header), ec);
  if (!ec) stream.handshake(ssl::stream_base::client, ec);
  ASSERT_FALSE(ec) << ec.message();
  http::request<http::empty_body> request(http::verb::get, "/metrics", 11);
  request.set(http::field::host, "localhost");
  http::write(stream, request, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (!ec) http::read(stream, buffer, response, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(response.result_int(), 200u) << "the metrics' address is the header's";
}

}  // namespace
