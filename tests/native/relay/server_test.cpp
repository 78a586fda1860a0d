// The relay over real sockets: the viewer's files over HTTP, WebSocket
// routing end to end, limits, slow peers, and TLS.
#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "relay/beast_aliases.h"
#include "relay/hub.h"
#include "relay/link.h"
#include "relay/server.h"
#include "relay_client.h"
#include "running_relay.h"
#include "support/awaited.h"
#include "support/eventually.h"
#include "support/replaced_new.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using namespace relay::aliases;
using namespace std::chrono_literals;
namespace closeCode = relay::closeCode;
using relay_test::basicClient;
using relay_test::client;
using relay_test::get;
using relay_test::httpReply;
using relay_test::runningRelay;

// A page over HTTPS, or nothing when the connection fails.
std::optional<http::response<http::string_body>> tlsGet(std::uint16_t port, ssl::context& trust,
                                                        const std::string& target) {
  net::io_context io;
  beast::ssl_stream<beast::tcp_stream> stream(io, trust);
  SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
  beast::error_code ec;
  beast::get_lowest_layer(stream).expires_after(5s);
  beast::get_lowest_layer(stream).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (!ec) stream.handshake(ssl::stream_base::client, ec);
  if (ec) return std::nullopt;
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "localhost");
  http::write(stream, request, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (!ec) http::read(stream, buffer, response, ec);
  if (ec) return std::nullopt;
  return response;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RelayServer, ServesTheViewerFilesAndNothingElse) {
  runningRelay r;
  ASSERT_EQ(r.error(), "");
  const std::filesystem::path folder = VELMORA_VIEWER_DIR;
  httpReply page = get(r.port(), "/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(page.body, readFile(folder / "index.html"));
  EXPECT_NE(page.csp.find("default-src 'self'"), std::string::npos);
  httpReply script = get(r.port(), "/viewer.js?v=2");
  EXPECT_EQ(script.status, 200u);
  EXPECT_EQ(script.contentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(script.body, readFile(folder / "viewer.js"));
  for (const char* bad :
       {"/nothing.js", "/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt", "//etc/passwd", "/ws", "index.html"})
    EXPECT_EQ(get(r.port(), bad).status, 404u) << bad;
}

TEST(RelayServer, TheBenchmarkPageOnlyWhenAskedFor) {
  for (bool asked : {false, true}) {
    relay::serverOptions options;
    options.serveBench = asked;
    runningRelay r(options);
    for (const char* file : {"/bench.html", "/bench.js"})
      EXPECT_EQ(get(r.port(), file).status, asked ? 200u : 404u) << file;
    EXPECT_EQ(get(r.port(), "/viewer.js").status, 200u);
  }
}

// Any web page could otherwise make its visitors' browsers act as viewers.
TEST(RelayServer, ABrowserOpensAWebSocketOnlyFromTheRelaysOwnPage) {
  struct row {
    std::vector<std::string> allowed;  // --origin
    std::string origin, host;          // "$" stands for 127.0.0.1:port
    bool opens;
  };
  const std::vector<row> rows = {
      {{}, "", "127.0.0.1", true},  // no Origin: not a browser (a host sends none)
      {{}, "http://$", "$", true},
      {{}, "HTTP://$", "$", true},
      {{}, "http://evil.example", "$", false},
      {{}, "http://evil.example:8080", "$", false},
      {{}, "null", "$", false},
      {{}, "https://$", "$", false},  // another scheme than the relay speaks
      {{}, "http://$", "", false},
      {{"https://relay.example"}, "https://relay.example", "$", true},
      {{"https://relay.example"}, "http://$", "$", false},  // the Host header no longer counts
      {{"https://relay.example"}, "", "$", true},
  };
  for (const row& r : rows) {
    relay::serverOptions options;
    options.origins = r.allowed;
    runningRelay relayed(options);
    auto fill = [&](std::string text) {
      const std::string own = "127.0.0.1:" + std::to_string(relayed.port());
      if (auto at = text.find('$'); at != std::string::npos) text.replace(at, 1, own);
      return text;
    };
    client browser;
    EXPECT_EQ(browser.connect(relayed.port(), "/ws", fill(r.origin), fill(r.host)), r.opens)
        << "Origin " << r.origin << ", Host " << r.host << ", allowed " << r.allowed.size();
  }
}

TEST(RelayServer, CarriesAViewerToAHostAndBack) {
  relay::serverOptions options;
  options.pingEvery = 100ms;
  runningRelay r(options);
  client host, viewer;
  ASSERT_TRUE(host.connect(r.port()));
  ASSERT_TRUE(host.hello("host"));
  ASSERT_TRUE(viewer.connect(r.port()));
  ASSERT_TRUE(viewer.hello("viewer"));
  auto request = host.next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->data, R"({"ip":"127.0.0.1","rid":1,"type":"req"})");
  EXPECT_EQ(viewer.next()->data, R"({"state":"waiting","type":"relay"})");
  ASSERT_TRUE(host.text(R"({"rid":1,"type":"accept"})"));
  EXPECT_EQ(viewer.next()->data, R"({"state":"accepted","type":"relay"})");
  EXPECT_EQ(host.next()->data, R"({"on":true,"type":"viewer"})");

  std::string frame = "\x01" + std::string(300000, 'j');
  ASSERT_TRUE(host.binary(frame));
  auto got = viewer.next();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->binary);
  EXPECT_EQ(got->data, frame);
  ASSERT_TRUE(viewer.text(R"({"Type":"viewer","on":false})"));  // dropped
  ASSERT_TRUE(viewer.text(R"({"t":"ping","n":7})"));
  EXPECT_EQ(host.next()->data, R"({"t":"ping","n":7})");
  // The relay pings its hosts; the host sees a ping when it next reads.
  for (int n = 8; n < 200 && host.pings() == 0; ++n) {
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(viewer.text(R"({"t":"ping","n":)" + std::to_string(n) + "}"));
    EXPECT_EQ(host.next()->data, R"({"t":"ping","n":)" + std::to_string(n) + "}");
  }
  EXPECT_GE(host.pings(), 1) << "the relay pings its hosts";

  ASSERT_TRUE(host.text(R"({"type":"kick"})"));
  EXPECT_EQ(viewer.closeCode(), closeCode::kKicked);
  EXPECT_EQ(host.next()->data, R"({"on":false,"type":"viewer"})");
}

TEST(RelayServer, LimitsCloseTheOffenderAndTheRelayGoesOn) {
  relay::serverOptions options;
  options.messageLimit = 64 * 1024;
  options.helloLimit = 256;
  options.helloTimeout = 300ms;
  runningRelay r(options);
  client host;
  ASSERT_TRUE(host.connect(r.port()));
  ASSERT_TRUE(host.hello("host"));

  client silent;  // says nothing
  ASSERT_TRUE(silent.connect(r.port()));
  EXPECT_EQ(silent.closeCode(3s), closeCode::kNoHello);

  client chatty;  // a first message longer than a hello can be
  ASSERT_TRUE(chatty.connect(r.port()));
  chatty.text(R"({"role":"viewer","id":"123456789","pad":")" + std::string(300, 'p') + "\"}");
  EXPECT_EQ(chatty.closeCode(), static_cast<int>(websocket::close_code::too_big));

  client viewer;
  ASSERT_TRUE(viewer.connect(r.port()));
  ASSERT_TRUE(viewer.hello("viewer"));
  ASSERT_TRUE(host.next());  // req
  ASSERT_TRUE(host.text(R"({"rid":1,"type":"accept"})"));
  ASSERT_TRUE(host.next());  // viewer on
  viewer.binary(std::string(64 * 1024 + 1, '\x02'));
  EXPECT_EQ(viewer.closeCode(), static_cast<int>(websocket::close_code::too_big));
  EXPECT_EQ(host.next()->data, R"({"on":false,"type":"viewer"})");

  client broken;  // not JSON
  ASSERT_TRUE(broken.connect(r.port()));
  ASSERT_TRUE(broken.hello("viewer"));
  ASSERT_TRUE(host.next());  // req 2
  ASSERT_TRUE(host.text(R"({"rid":2,"type":"accept"})"));
  ASSERT_TRUE(host.next());  // viewer on
  broken.text("{\"t\":");
  EXPECT_EQ(broken.closeCode(), closeCode::kNotJson);
  EXPECT_EQ(host.next()->data, R"({"on":false,"type":"viewer"})");
  EXPECT_EQ(r.hostsOnline(), 1u);
}

// A viewer that reads nothing: the relay stops reading from the host
// instead of queueing without end, and loses nothing once the viewer reads.
TEST(RelayServer, ASlowViewerHoldsBackTheHostWithoutLoss) {
  relay::serverOptions options;
  options.queueHigh = 256 * 1024;
  runningRelay r(options);
  client host, viewer;
  ASSERT_TRUE(host.connect(r.port()) && host.hello("host"));
  ASSERT_TRUE(viewer.connect(r.port()) && viewer.hello("viewer"));
  ASSERT_TRUE(host.next());
  ASSERT_TRUE(host.text(R"({"rid":1,"type":"accept"})"));
  ASSERT_TRUE(host.next());
  ASSERT_TRUE(viewer.next());  // waiting
  ASSERT_TRUE(viewer.next());  // accepted

  const size_t piece = 64 * 1024;
  int sent = 0;
  for (; sent < 2048; ++sent) {  // up to 128 MiB
    std::string data(piece, static_cast<char>(sent & 0xFF));
    if (!host.write(true, data, 2s)) break;
  }
  EXPECT_LT(sent, 2048) << "the host's writes never stalled";
  for (int i = 0; i < sent; ++i) {
    auto got = viewer.next(10s);
    ASSERT_TRUE(got) << i;
    ASSERT_EQ(got->data, std::string(piece, static_cast<char>(i & 0xFF))) << i;
  }
}

TEST(RelayServer, AQueuePastItsBoundClosesThePeer) {
  relay::serverOptions options;
  options.queueHigh = 1 << 30;      // no holding back ...
  options.queueLimit = 512 * 1024;  // ... so the bound is reached
  runningRelay r(options);
  client host, viewer;
  ASSERT_TRUE(host.connect(r.port()) && host.hello("host"));
  ASSERT_TRUE(viewer.connect(r.port()) && viewer.hello("viewer"));
  ASSERT_TRUE(host.next());
  ASSERT_TRUE(host.text(R"({"rid":1,"type":"accept"})"));
  ASSERT_TRUE(host.next());
  for (int i = 0; i < 1024; ++i)
    if (!host.write(true, std::string(64 * 1024, 'x'), 2s)) break;
  EXPECT_EQ(viewer.closeCode(10s), closeCode::kTooSlow);
  EXPECT_EQ(host.next()->data, R"({"on":false,"type":"viewer"})");
}

// A host and a viewer on `id`, the viewer allowed; the relay's messages
// up to "viewer on" read.
void attach(client& host, client& viewer, std::uint16_t port, const std::string& id = "123456789") {
  ASSERT_TRUE(host.connect(port) && host.hello("host", id));
  ASSERT_TRUE(viewer.connect(port) && viewer.hello("viewer", id));
  auto request = host.next();
  ASSERT_TRUE(request);
  const long long rid = std::stoll(request->data.substr(request->data.find("\"rid\":") + 6));
  ASSERT_TRUE(host.text(R"({"type":"accept","rid":)" + std::to_string(rid) + "}"));
  ASSERT_EQ(viewer.next()->data, R"({"state":"waiting","type":"relay"})");
  ASSERT_EQ(viewer.next()->data, R"({"state":"accepted","type":"relay"})");
  ASSERT_EQ(host.next()->data, R"({"on":true,"type":"viewer"})");
}

// Until the hub has accepted a connection (a registered host, an allowed
// viewer) it may send no more than a hello's length.
TEST(RelayServer, OnlyAcceptedPeersMaySendLongMessages) {
  runningRelay r;
  const std::string clip = R"({"t":"clip","s":")" + std::string(5000, 'c') + "\"}";
  client host, waiting;
  ASSERT_TRUE(host.connect(r.port()) && host.hello("host"));
  ASSERT_TRUE(waiting.connect(r.port()) && waiting.hello("viewer"));
  ASSERT_TRUE(host.next());     // req
  ASSERT_TRUE(waiting.next());  // waiting
  ASSERT_TRUE(waiting.text(clip));
  EXPECT_EQ(waiting.closeCode(), static_cast<int>(websocket::close_code::too_big)) << "asking, not yet allowed";
  EXPECT_EQ(host.next()->data, R"({"type":"cancel"})");

  client viewer;
  ASSERT_TRUE(viewer.connect(r.port()) && viewer.hello("viewer"));
  auto request = host.next();
  ASSERT_TRUE(request);
  ASSERT_TRUE(host.text(R"({"rid":2,"type":"accept"})"));
  ASSERT_TRUE(host.next());    // viewer on
  ASSERT_TRUE(viewer.next());  // waiting
  ASSERT_TRUE(viewer.next());  // accepted
  ASSERT_TRUE(viewer.text(clip));
  EXPECT_EQ(host.next()->data, clip) << "allowed";
}

// The relay's thread, and the size from which an allocation on it counts.
std::atomic<std::thread::id> watchedThread;
std::atomic<std::size_t> countFrom{0};
std::atomic<int> counted{0};

void countOnRelayThread(void*, std::size_t size) {
  if (size >= countFrom.load() && std::this_thread::get_id() == watchedThread.load()) ++counted;
}

// A message is read into the block that is queued for the far side, which
// grows (doubling) as the bytes arrive: one block of the message's size on
// the relay's thread, not a read buffer and a copy.
TEST(RelayServer, AMessageIsForwardedWithoutACopy) {
  runningRelay r;
  client host, viewer;
  ASSERT_NO_FATAL_FAILURE(attach(host, viewer, r.port()));
  host.ws().auto_fragment(false);
  const std::string frame = "\x01" + std::string(4 * 1024 * 1024, 'f');
  watchedThread = r.threadId();
  countFrom = frame.size();
  counted = 0;
  testing_support::allocationWatch().allocated = countOnRelayThread;
  ASSERT_TRUE(host.binary(frame));
  auto got = viewer.next();
  testing_support::allocationWatch().allocated = nullptr;
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, frame);
  EXPECT_EQ(counted.load(), 1) << "blocks of the message's size allocated on the relay's thread";
}

// Over the relay's budget of queued bytes, the connection that feeds the
// heaviest queue stops reading; one that sends little goes on.
TEST(RelayServer, OverTheBudgetTheHeaviestSenderIsHeldBack) {
  relay::serverOptions options;
  options.queueHigh = std::size_t(1) << 40;   // no holding back per queue ...
  options.queueLimit = std::size_t(1) << 41;  // ... nor closing
  options.queuedBytesBudget = 1024 * 1024;
  runningRelay r(options);
  client heavyHost, heavyViewer, lightHost, lightViewer;
  ASSERT_NO_FATAL_FAILURE(attach(heavyHost, heavyViewer, r.port(), "111111111"));
  ASSERT_NO_FATAL_FAILURE(attach(lightHost, lightViewer, r.port(), "222222222"));

  const size_t piece = 64 * 1024;
  int sent = 0;
  for (; sent < 2048; ++sent) {  // up to 128 MiB; the viewer reads nothing
    if (!heavyHost.write(true, std::string(piece, static_cast<char>(sent & 0xFF)), 2s)) break;
  }
  EXPECT_LT(sent, 2048) << "the heavy sender never stalled";
  ASSERT_TRUE(lightHost.text(R"({"type":"note","msg":"still here"})"));
  EXPECT_EQ(lightViewer.next()->data, R"({"type":"note","msg":"still here"})");
  for (int i = 0; i < sent; ++i) {
    auto got = heavyViewer.next(10s);
    ASSERT_TRUE(got) << i;
    ASSERT_EQ(got->data, std::string(piece, static_cast<char>(i & 0xFF))) << i;
  }
}

TEST(RelayServer, ASecondRegistrationWaitsForTheFirstToProveDead) {
  relay::serverOptions options;
  options.probeTimeout = 300ms;
  runningRelay r(options);
  client first;
  ASSERT_TRUE(first.connect(r.port()) && first.hello("host"));
  ASSERT_TRUE(first.text(R"({"type":"qual"})"));  // it has registered once this arrives
  {
    // The first host reads (and so answers pings): the newcomer is refused.
    client second;
    ASSERT_TRUE(second.connect(r.port()) && second.hello("host"));
    std::thread reader([&] { first.next(1s); });
    EXPECT_EQ(second.closeCode(), closeCode::kIdOnline);
    reader.join();
    EXPECT_EQ(r.hostsOnline(), 1u);
  }
  // The first stops reading, so a ping goes unanswered: it is dropped and
  // the next attempt gets the ID.
  client third;
  ASSERT_TRUE(third.connect(r.port()) && third.hello("host"));
  EXPECT_EQ(third.closeCode(), closeCode::kIdOnline);
  EXPECT_TRUE(testing_support::eventually([&] { return r.hostsOnline() == 0u; }, 10s));
  client fourth;
  ASSERT_TRUE(fourth.connect(r.port()) && fourth.hello("host"));
  client viewer;
  ASSERT_TRUE(viewer.connect(r.port()) && viewer.hello("viewer"));
  auto request = fourth.next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->data, R"({"ip":"127.0.0.1","rid":1,"type":"req"})");
}

// A host that only answers the relay's pings stays as long as it answers;
// one that stops answering is dropped once the idle time has passed. The
// relay's pings are the test's clock.
relay::serverOptions quickPings() {
  relay::serverOptions options;
  options.pingEvery = 40ms;
  options.idleTimeout = 400ms;
  return options;
}
constexpr int pingsInThreeIdleTimes = 3 * 400 / 40;

TEST(RelayServer, AHostAnsweringPingsStaysPastTheIdleTime) {
  runningRelay r(quickPings());
  client host;
  ASSERT_TRUE(host.connect(r.port()) && host.hello("host"));
  ASSERT_TRUE(host.answerPings(pingsInThreeIdleTimes)) << "dropped while answering pings";
  EXPECT_EQ(r.hostsOnline(), 1u);
  client viewer;  // it is still reachable: a viewer's request reaches it
  ASSERT_TRUE(viewer.connect(r.port()) && viewer.hello("viewer"));
  auto request = host.finishRead();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->data, R"({"ip":"127.0.0.1","rid":1,"type":"req"})");
}

TEST(RelayServer, AHostThatStopsAnsweringIsDropped) {
  runningRelay r(quickPings());
  client host;  // answers for a while, then reads nothing more
  ASSERT_TRUE(host.connect(r.port()) && host.hello("host"));
  ASSERT_TRUE(host.answerPings(pingsInThreeIdleTimes)) << "dropped while answering pings";
  EXPECT_EQ(r.hostsOnline(), 1u);
  EXPECT_TRUE(testing_support::eventually([&] { return r.hostsOnline() == 0u; }, 10s))
      << "a host that answers nothing is dropped";
}

// Connections on their way in over the limit per address, or over the limit
// in all, are turned away with a code of their own; a place that frees up is
// taken again.
TEST(RelayServer, ConnectionsOverTheirLimitsAreTurnedAway) {
  struct row {
    unsigned perAddress, inAll;
  };
  for (const row limits : {row{3, 1000}, row{1000, 3}}) {
    SCOPED_TRACE(std::to_string(limits.perAddress) + " per address, " + std::to_string(limits.inAll) + " in all");
    relay::serverOptions options;
    options.connections.unregisteredPerKey = limits.perAddress;
    options.connections.inAll = limits.inAll;
    runningRelay r(options);
    // A viewer asking for a host that is not online: 4404 once let in.
    auto tryOne = [&] {
      client viewer;
      if (!viewer.connect(r.port()) || !viewer.hello("viewer", "987654321")) return -1;
      return viewer.closeCode();
    };
    std::vector<std::unique_ptr<client>> open;
    for (int i = 0; i < 3; ++i) {
      open.push_back(std::make_unique<client>());
      ASSERT_TRUE(open.back()->connect(r.port()));
    }
    EXPECT_EQ(tryOne(), closeCode::kTooMany);
    EXPECT_EQ(get(r.port(), "/").status, 503u) << "a page request is turned away too";
    open.pop_back();
    EXPECT_TRUE(testing_support::eventually([&] { return tryOne() == closeCode::kNoHost; }))
        << "the place of a closed connection is free again";
  }
}

TEST(RelayServer, TlsServesThePageAndTheWebSocket) {
  testing_support::testPKI pki = testing_support::makeTestPKI({"localhost"}, {"127.0.0.1"});
  const testing_support::tempDir folder("relay-tls");
  relay::serverOptions options;
  options.certFile = folder.write("cert.pem", pki.certPem);
  options.keyFile = folder.write("key.pem", pki.keyPem);
  runningRelay r(options);
  ASSERT_EQ(r.error(), "");

  ssl::context trust(ssl::context::tls_client);
  trust.add_certificate_authority(net::buffer(pki.caPem));
  trust.set_verify_mode(ssl::verify_peer);
  basicClient<beast::ssl_stream<beast::tcp_stream>> host(trust), viewer(trust);
  ASSERT_TRUE(host.connect(r.port()) && host.hello("host"));
  ASSERT_TRUE(viewer.connect(r.port()) && viewer.hello("viewer"));
  auto request = host.next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->data, R"({"ip":"127.0.0.1","rid":1,"type":"req"})");

  client plain;  // a plain connection to a TLS relay gets nowhere
  EXPECT_FALSE(plain.connect(r.port()));

  // The page over HTTPS tells the browser to keep to HTTPS; over plain HTTP
  // there is no such header (a browser would ignore it there).
  auto page = tlsGet(r.port(), trust, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->result_int(), 200u);
  EXPECT_EQ((*page)[http::field::strict_transport_security], "max-age=31536000");
  runningRelay plainRelay;
  EXPECT_EQ(plainRelay.error(), "");
  EXPECT_EQ(get(plainRelay.port(), "/").hsts, "");

  // Only ECDHE with AES-GCM or ChaCha20-Poly1305, whatever the client offers.
  struct row {
    const char* cipher;
    bool tls13;
    bool taken;
  };
  const std::vector<row> rows = {
      {"ECDHE-ECDSA-AES128-GCM-SHA256", false, true}, {"ECDHE-ECDSA-AES256-GCM-SHA384", false, true},
      {"ECDHE-ECDSA-CHACHA20-POLY1305", false, true}, {"ECDHE-ECDSA-AES128-SHA", false, false},
      {"ECDHE-ECDSA-AES256-SHA384", false, false},    {"ECDHE-ECDSA-AES128-CCM", false, false},
      {"TLS_AES_128_GCM_SHA256", true, true},         {"TLS_AES_256_GCM_SHA384", true, true},
      {"TLS_CHACHA20_POLY1305_SHA256", true, true},   {"TLS_AES_128_CCM_SHA256", true, false},
  };
  for (const row& c : rows) {
    ssl::context offer(ssl::context::tls_client);
    offer.add_certificate_authority(net::buffer(pki.caPem));
    offer.set_verify_mode(ssl::verify_peer);
    SSL_CTX* native = offer.native_handle();
    if (c.tls13) {
      SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION);
      ASSERT_EQ(SSL_CTX_set_ciphersuites(native, c.cipher), 1) << c.cipher;
    } else {
      SSL_CTX_set_max_proto_version(native, TLS1_2_VERSION);
      ASSERT_EQ(SSL_CTX_set_cipher_list(native, (std::string(c.cipher) + ":@SECLEVEL=0").c_str()), 1) << c.cipher;
    }
    basicClient<beast::ssl_stream<beast::tcp_stream>> tried(offer);
    EXPECT_EQ(tried.connect(r.port()), c.taken) << c.cipher;
  }

  relay::serverOptions half;
  half.certFile = options.certFile;
  runningRelay broken(half);
  EXPECT_EQ(broken.error(), "TLS needs both a certificate and a key");
}

}  // namespace
