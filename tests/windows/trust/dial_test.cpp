// The relay's wss certificate under Wine, through the WebSocket client as
// the session dials it: trusted when Windows trusts its chain for the host
// dialled, refused otherwise, before any WebSocket handshake.
#include <gtest/gtest.h>

#include <thread>

#include "net/ws_client.h"
#include "support/fast_settings.h"
#include "support/host_registration.h"
#include "support/relay_fixture.h"
#include "support/test_pki.h"
#include "support/trusted_root.h"

namespace {

using namespace std::chrono_literals;
using testing_support::fastSettings;
using testing_support::issueTestCertificate;
using testing_support::relayFixture;
using testing_support::testPKI;
using testing_support::testRegistration;

// Each row starts its own relay serving the row's certificate and dials it by the row's host. A
// refused row must fail with the exact verification message and leave the relay with no accepted
// connection, which shows the refusal came before any WebSocket handshake. A trusted row must then
// carry traffic both ways.
TEST(TrustedDial, WindowsDecidesWhetherTheRelayIsTrusted) {
  auto root = testing_support::trustedTestRoot();
  if (!root) GTEST_SKIP() << "run through tests/support/with-test-root";
  struct row {
    const char* what;
    testPKI pki;
    const char* host;
    const char* refusal;  // null: trusted
  };
  const row rows[] = {
      {"its name", issueTestCertificate(root->certPem, root->keyPem, {"localhost"}, {}), "localhost", nullptr},
      {"its address", issueTestCertificate(root->certPem, root->keyPem, {}, {"127.0.0.1"}), "127.0.0.1", nullptr},
      {"another name", issueTestCertificate(root->certPem, root->keyPem, {"relay.example"}, {}), "localhost",
       "tls: certificate verify failed: certificate is not valid for localhost"},
      {"an address-only certificate used with a name",
       issueTestCertificate(root->certPem, root->keyPem, {}, {"127.0.0.1"}), "localhost",
       "tls: certificate verify failed: certificate is not valid for localhost"},
      {"an unknown authority", testing_support::makeTestPKI({"localhost"}, {"127.0.0.1"}), "localhost",
       "tls: certificate verify failed: certificate signed by an unknown authority"},
  };
  for (const row& r : rows) {
    // The fixture is built anew for every row, so one row's accepted connections and queued
    // messages never reach the next row's checks.
    relayFixture relay(r.pki);
    host::dialResult dialed = host::dial(relay.url(r.host), fastSettings(10s, 5s));
    if (r.refusal) {
      EXPECT_EQ(dialed.err.message, r.refusal) << r.what;
      EXPECT_EQ(relay.accepted(), 0) << r.what;
      continue;
    }
    ASSERT_FALSE(dialed.err) << r.what << ": " << dialed.err.message;
    // The relay accepting the connection and then receiving the registration text byte for byte
    // shows that the client-to-relay direction works over the trusted TLS link.
    ASSERT_TRUE(relay.accept()) << r.what;
    ASSERT_FALSE(dialed.conn->send(host::messageKind::text, testRegistration));
    auto got = relay.next();
    ASSERT_TRUE(got) << r.what;
    EXPECT_EQ(got->data, testRegistration);
    // A single read runs on its own thread while the relay pings, so the pong is expected to go
    // back during that read. The relay's "bye" text then gives the read a message to return with,
    // which lets join finish.
    std::thread reader([&] { (void)dialed.conn->read(); });
    ASSERT_TRUE(relay.ping("trusted"));
    EXPECT_EQ(relay.nextPong(), "trusted") << r.what;
    relay.sendText("bye");
    reader.join();
    // The connection is closed before the loop ends, while its relay fixture still lives.
    dialed.conn->close();
  }
}

}  // namespace
