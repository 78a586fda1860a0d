// Dialling: TLS verification, the HTTP proxy and its exceptions, and the
// session loop that dials again after every end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "base/debug_log.h"
#include "session/session_loop.h"
#include "session_harness.h"
#include "support/file_bytes.h"
#include "support/host_registration.h"
#include "support/temp_dir.h"

namespace {

using namespace session_tests;
using testing_support::makeTestPKI;
using testing_support::proxyFixture;
using testing_support::relayFixture;
using testing_support::testPKI;
using testing_support::testUI;

using testing_support::readFile;

// Dials and, on success, checks the registration arrives.
bool registersOver(relayFixture& relay, const std::string& url) {
  host::dialResult dialed = host::dial(url, fastSettings());
  if (dialed.err) return false;
  if (!relay.accept()) return false;
  if (dialed.conn->send(host::messageKind::text, "hello")) return false;
  auto got = relay.next();
  dialed.conn->close();
  return got && got->data == "hello";
}

class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.reset();
    for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"})
      unsetenv(v);
  }
  testing_support::tempDir dir_{"velmora-net"};
  testUI& ui_ = testing_support::processUI();
  testing_support::testDesktop& desk_ = testing_support::processDesktop();  // what processSessionDesktop hands down
};

TEST_F(ConnectTest, TLSVerifiesAgainstTrustedRootsAndTheHostName) {
  testPKI pki = makeTestPKI({"localhost"}, {"127.0.0.1"});
  relayFixture relay(pki);
  setenv("SSL_CERT_FILE", dir_.write("ca.pem", pki.caPem).c_str(), 1);
  EXPECT_TRUE(registersOver(relay, relay.url("localhost")));
  EXPECT_TRUE(registersOver(relay, relay.url("127.0.0.1")));

  testPKI other = makeTestPKI({"localhost"}, {"127.0.0.1"});
  setenv("SSL_CERT_FILE", dir_.write("other.pem", other.caPem).c_str(), 1);
  auto untrusted = host::dial(relay.url("localhost"), fastSettings());
  ASSERT_TRUE(untrusted.err);
  EXPECT_TRUE(untrusted.err.message.starts_with("tls: certificate verify failed")) << untrusted.err.message;

  // A certificate naming only an address holds for that address alone.
  testPKI addressOnly = makeTestPKI({}, {"127.0.0.1"});
  relayFixture addressed(addressOnly);
  setenv("SSL_CERT_FILE", dir_.write("address.pem", addressOnly.caPem).c_str(), 1);
  EXPECT_TRUE(registersOver(addressed, addressed.url("127.0.0.1")));
  auto byName = host::dial(addressed.url("localhost"), fastSettings());
  ASSERT_TRUE(byName.err);
  EXPECT_TRUE(byName.err.message.starts_with("tls: certificate verify failed")) << byName.err.message;
}

TEST_F(ConnectTest, WrongHostNameFailsAndTheLoopRetries) {
  testPKI pki = makeTestPKI({"relay.test"}, {});
  relayFixture relay(pki);
  setenv("SSL_CERT_FILE", dir_.write("ca.pem", pki.caPem).c_str(), 1);
  auto log = dir_.path() / "velmora.log";
  ASSERT_TRUE(host::openDebugLog(log));
  host::loopSettings settings;
  settings.ws = fastSettings();
  settings.pause = 50ms;
  std::atomic<int> rounds{0};
  settings.keepGoing = [&] { return rounds++ < 3; };
  host::sessionLoop(relay.url("localhost"), {testing_support::testHostID, {}}, processSessionDesktop(), settings);
  EXPECT_EQ(relay.accepted(), 0);
  std::string text = readFile(log);
  std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d 연결 끊김: tls: .*\n)");
  int lines = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) ++lines;
  EXPECT_EQ(lines, 3) << text;
  EXPECT_EQ(desk_.state.currentState(), host::connState::offline);
}

TEST_F(ConnectTest, ProxyConnectCarriesCredentialsThatNoLogShows) {
  relayFixture relay;
  proxyFixture proxy;
  setenv("HTTP_PROXY", ("http://user:s%3Acret@127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  setenv("AppData", dir_.path().c_str(), 1);
  auto log = dir_.path() / "velmora.log";
  ASSERT_TRUE(host::openDebugLog(log));
  {
    runningSession session(relay.url());
    ASSERT_TRUE(relay.accept());
    EXPECT_TRUE(relay.next());
    relay.drop();
    ASSERT_TRUE(session.waitEnd());
  }
  auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::string target = "127.0.0.1:" + std::to_string(relay.port());
  EXPECT_TRUE(requests[0].starts_with("CONNECT " + target + " HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("Proxy-Authorization: Basic dXNlcjpzOmNyZXQ=\r\n"), std::string::npos) << requests[0];
  std::string logs = readFile(log) + readFile(dir_.path() / "velmora" / "activity.log");
  EXPECT_NE(logs.find("서버에 연결됨"), std::string::npos);
  for (const char* secret : {"s:cret", "s%3Acret", "dXNlcjpzOmNyZXQ"}) EXPECT_EQ(logs.find(secret), std::string::npos);
}

TEST_F(ConnectTest, SecureRelayThroughTheProxy) {
  testPKI pki = makeTestPKI({"localhost"}, {});
  relayFixture relay(pki);
  proxyFixture proxy;
  setenv("SSL_CERT_FILE", dir_.write("ca.pem", pki.caPem).c_str(), 1);
  setenv("https_proxy", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  EXPECT_TRUE(registersOver(relay, relay.url("localhost")));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].starts_with("CONNECT localhost:" + std::to_string(relay.port())));
}

TEST_F(ConnectTest, NoProxyGoesDirect) {
  relayFixture relay;
  proxyFixture proxy;
  setenv("HTTP_PROXY", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  setenv("NO_PROXY", "example.com, 127.0.0.0/8", 1);
  EXPECT_TRUE(registersOver(relay, relay.url()));
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(ConnectTest, ProxyRefusalFailsTheDial) {
  proxyFixture proxy;
  setenv("HTTP_PROXY", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  auto dialed = host::dial("ws://127.0.0.1:1/ws", fastSettings());  // nothing listens on port 1
  ASSERT_TRUE(dialed.err);
  EXPECT_EQ(dialed.err.message, "proxy: 502 Bad Gateway");
}

TEST_F(ConnectTest, HandshakeTimeoutCoversAStalledServer) {
  // A listener that never answers: the TCP connect succeeds, the upgrade never does.
  proxyFixture silent;  // accepts and waits for a CONNECT header that never comes
  auto settings = fastSettings();
  settings.handshakeTimeout = 200ms;
  auto dialed = host::dial("ws://127.0.0.1:" + std::to_string(silent.port()) + "/ws", settings);
  ASSERT_TRUE(dialed.err);
  EXPECT_EQ(dialed.err.message, "dial: i/o timeout");
}

TEST_F(ConnectTest, SessionLoopReconnectsAfterADrop) {
  relayFixture relay;
  host::loopSettings settings;
  settings.ws = fastSettings();
  settings.pause = 100ms;
  std::atomic<bool> stop{false};
  settings.keepGoing = [&] { return !stop.load(); };
  std::thread loop([&] {
    host::sessionLoop(relay.url(), {testing_support::testHostID, {}}, processSessionDesktop(), settings);
  });
  ASSERT_TRUE(relay.accept());
  ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::waiting; }));
  ui_.clearPosts();
  relay.drop();
  ASSERT_TRUE(relay.accept());
  EXPECT_TRUE(relay.next());
  ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::waiting; }));
  // State 0 was shown in between.
  auto posts = ui_.posts();
  EXPECT_GE(std::count(posts.begin(), posts.end(), testing_support::uiCall::stateChanged), 2);
  stop = true;
  relay.drop();
  loop.join();
  EXPECT_EQ(relay.accepted(), 2);
}

// The host registers with its secret; a relay that refuses the ID (held by
// another host) is told in the activity log once for the whole run of
// refusals, and the host keeps trying.
TEST_F(ConnectTest, ARefusedRegistrationIsToldOnceAndTriedAgain) {
  relayFixture relay;
  host::loopSettings settings;
  settings.ws = fastSettings();
  settings.pause = 10ms;
  std::atomic<bool> stop{false};
  settings.keepGoing = [&] { return !stop.load(); };
  const std::string secret(64, 'c');
  std::thread loop([&] {
    host::sessionLoop(relay.url(), {testing_support::testHostID, secret}, processSessionDesktop(), settings);
  });
  auto refusals = [this] {
    auto lines = desk_.state.snapshot().activity;
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.ends_with(host::idRefusedText); });
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(relay.accept(10s)) << attempt;
    auto hello = relay.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->data, std::string(R"({"id":")") + testing_support::testHostID + R"(","role":"host","secret":")" +
                               secret + R"("})");
    relay.close(4409);
    EXPECT_TRUE(relay.waitEnded());
  }
  ASSERT_TRUE(relay.accept(10s));
  ASSERT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::waiting; }));
  EXPECT_EQ(refusals(), 1) << "one line for the run";
  stop = true;
  relay.drop();
  loop.join();
}

TEST_F(ConnectTest, ActionsWithAndWithoutASession) {
  host::sendFileAction(desk_.current, desk_.state);
  EXPECT_EQ(desk_.state.snapshot().status, "서버에 연결되어 있지 않습니다");
  host::kickAction(desk_.current);  // no session: nothing happens

  relayFixture relay;
  runningSession session(relay.url());
  ASSERT_TRUE(relay.accept());
  (void)relay.next();
  (void)relay.next();
  ASSERT_TRUE(eventually([this] { return desk_.current.get() != nullptr; }));
  host::kickAction(desk_.current);
  auto kick = relay.next();
  ASSERT_TRUE(kick);
  EXPECT_EQ(kick->data, R"({"type":"kick"})");
  // A session without a viewer: no dialog, a status instead.
  const int dialogs = desk_.dialogs.shown();
  host::sendFileAction(desk_.current, desk_.state);
  EXPECT_EQ(desk_.state.snapshot().status, "접속 중인 사용자가 없습니다");
  EXPECT_EQ(desk_.dialogs.shown(), dialogs);
  relay.drop();
  EXPECT_TRUE(session.waitEnd());
}

}  // namespace
