// A certificate renewed while the relay runs: read again on request (the
// program: on SIGHUP), it serves the connections that come after, while
// those open keep theirs and go on; files that cannot be used change
// nothing.
#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "relay/server.h"
#include "relay_client.h"
#include "relay_process.h"
#include "running_relay.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using namespace relay::aliases;
using namespace std::chrono_literals;
using relay_test::relayProcess;
using relay_test::runningRelay;
using tlsClient = relay_test::basicClient<beast::ssl_stream<beast::tcp_stream>>;

// The certificate a TLS connection was shown, in DER.
std::string shownCertificate(tlsClient& c) {
  // The `get1` call hands back a reference the caller owns, so the certificate is freed below. It
  // is null when the peer showed none, which gives an empty string.
  X509* cert = SSL_get1_peer_certificate(c.ws().next_layer().native_handle());
  if (!cert) return {};
  unsigned char* der = nullptr;
  // With `der` null, i2d_X509 allocates the buffer itself and points `der` at it. A length of zero
  // or less gives an empty string, and OPENSSL_free is still called on what was set.
  const int length = i2d_X509(cert, &der);
  std::string out = length > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)) : "";
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

// Trusts both authorities, so that either certificate is taken.
ssl::context trustBoth(const testing_support::testPKI& a, const testing_support::testPKI& b) {
  // With both authorities trusted and peer verification on, the handshake succeeds whichever
  // certificate the relay shows. Comparing the DER then tells which one it was, rather than a
  // failed connection.
  ssl::context trust(ssl::context::tls_client);
  trust.add_certificate_authority(net::buffer(a.caPem));
  trust.add_certificate_authority(net::buffer(b.caPem));
  trust.set_verify_mode(ssl::verify_peer);
  return trust;
}

// The certificate a new connection is shown.
std::string certificateOfNewConnection(std::uint16_t port, ssl::context& trust) {
  tlsClient c(trust);
  // This text is never a DER certificate, so a refused connection fails the comparison instead of
  // matching.
  if (!c.connect(port)) return "(no connection)";
  return shownCertificate(c);
}

TEST(RelayCertificate, FilesThatCannotBeUsedKeepTheCertificateInUse) {
  const auto first = testing_support::makeTestPKI({"localhost"}, {"127.0.0.1"});
  const auto second = testing_support::makeTestPKI({"localhost"}, {"127.0.0.1"});
  const testing_support::tempDir folder("relay-reload");
  relay::serverOptions options;
  options.certFile = folder.write("cert.pem", first.certPem);
  options.keyFile = folder.write("key.pem", first.keyPem);
  runningRelay r(options);
  ASSERT_EQ(r.error(), "");
  ssl::context trust = trustBoth(first, second);

  struct row {
    const char* what;
    std::optional<std::string> cert, key;  // none: no file
  };
  const std::vector<row> rows = {
      {"not a certificate", "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n", second.keyPem},
      {"a new certificate beside the old key", second.certPem, first.keyPem},
      {"no key", second.certPem, std::nullopt},
      {"no certificate", std::nullopt, second.keyPem},
  };
  // Both files are removed first, so a row's absent file stays absent. After each reload, new
  // connections must still be shown the first certificate. The second row pairs the second
  // certificate with the first key, so the two do not match.
  for (const row& c : rows) {
    std::filesystem::remove(options.certFile);
    std::filesystem::remove(options.keyFile);
    if (c.cert) folder.write("cert.pem", *c.cert);
    if (c.key) folder.write("key.pem", *c.key);
    r.reloadCertificate();
    EXPECT_EQ(certificateOfNewConnection(r.port(), trust), testing_support::derOf(first.certPem)) << c.what;
  }
  // A matching pair is then taken, so the unchanged certificate above came from refusing the bad
  // files, not from reloads that never take effect.
  folder.write("cert.pem", second.certPem);
  folder.write("key.pem", second.keyPem);
  r.reloadCertificate();
  EXPECT_EQ(certificateOfNewConnection(r.port(), trust), testing_support::derOf(second.certPem));
}

// The program itself, on a real SIGHUP.
TEST(RelayCertificate, SighupServesTheNewCertificateWhileOpenConnectionsGoOn) {
  const auto first = testing_support::makeTestPKI({"localhost"}, {"127.0.0.1"});
  const auto second = testing_support::makeTestPKI({"localhost"}, {"127.0.0.1"});
  const testing_support::tempDir folder("relay-sighup");
  const std::string cert = folder.write("cert.pem", first.certPem).string();
  const std::string key = folder.write("key.pem", first.keyPem).string();
  relayProcess relay({"--cert", cert, "--key", key});
  ASSERT_NE(relay.port(), 0) << relay.output();
  ssl::context trust = trustBoth(first, second);

  tlsClient host(trust);
  // The host is connected before the reload, so its TLS session began under the first certificate.
  ASSERT_TRUE(host.connect(relay.port()) && host.hello("host"));
  EXPECT_EQ(shownCertificate(host), testing_support::derOf(first.certPem));

  folder.write("cert.pem", second.certPem);
  folder.write("key.pem", second.keyPem);
  relay.signal(SIGHUP);
  // The viewer connects only after the reload is logged; without this wait it could still be shown
  // the first certificate.
  ASSERT_TRUE(relay.waitForOutput("and its key again")) << relay.output();
  tlsClient viewer(trust);
  ASSERT_TRUE(viewer.connect(relay.port()) && viewer.hello("viewer"));
  EXPECT_EQ(shownCertificate(viewer), testing_support::derOf(second.certPem));

  // The host connected before hears the request and carries a viewing.
  auto request = host.next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->data, R"({"ip":"127.0.0.1","rid":1,"type":"req"})");
  ASSERT_TRUE(host.text(R"({"rid":1,"type":"accept"})"));
  EXPECT_EQ(viewer.next()->data, R"({"state":"waiting","type":"relay"})");
  EXPECT_EQ(viewer.next()->data, R"({"state":"accepted","type":"relay"})");
  EXPECT_EQ(host.next()->data, R"({"on":true,"type":"viewer"})");
  // A 100,000-byte binary frame with a leading 0x01 byte checks that large data still crosses the
  // host's session opened before the reload.
  const std::string frame = "\x01" + std::string(100000, 'f');
  ASSERT_TRUE(host.binary(frame));
  EXPECT_EQ(viewer.next()->data, frame);
  ASSERT_TRUE(viewer.text(R"({"t":"ping","n":1})"));
  EXPECT_EQ(host.next()->data, R"({"t":"ping","n":1})");

  // A renewal gone wrong is logged, and the certificate in use stays.
  folder.write("cert.pem", "half a certificate");
  // Only cert.pem is spoiled; key.pem still holds the second key, so the reload fails on the
  // certificate alone.
  relay.signal(SIGHUP);
  ASSERT_TRUE(relay.waitForOutput("kept the certificate in use: ")) << relay.output();
  EXPECT_EQ(certificateOfNewConnection(relay.port(), trust), testing_support::derOf(second.certPem));
  // The open host and viewer sessions still carry messages after the failed reload.
  ASSERT_TRUE(host.text(R"({"type":"note","msg":"still here"})"));
  EXPECT_EQ(viewer.next()->data, R"({"type":"note","msg":"still here"})");
}

}  // namespace
