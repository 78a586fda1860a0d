// The host's Windows pieces under Wine: the WebSocket client over ws, the
// ROOT store feeding its TLS checks, the ID file in the user profile, and
// the single-instance mutex.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "host/startup.h"
#include "host/startup_windows.h"
#include "net/tls_roots.h"
#include "net/ws_client.h"
#include "support/relay_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::makeTestPKI;
using testing_support::relayFixture;
using testing_support::testPKI;

host::wsSettings fast() {
  host::wsSettings s;
  s.handshakeTimeout = 5s;
  s.readTimeout = 5s;
  return s;
}

// Registers over the connection and answers a ping from the relay.
void registersAndAnswersPings(relayFixture& relay, const std::string& url) {
  host::dialResult dialed = host::dial(url, fast());
  ASSERT_FALSE(dialed.err) << dialed.err.message;
  ASSERT_TRUE(relay.accept());
  ASSERT_FALSE(dialed.conn->write(host::messageKind::text, R"({"id":"123456789","role":"host"})"));
  auto got = relay.next();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, R"({"id":"123456789","role":"host"})");
  // The pong goes out only while a read is pending.
  std::thread reader([&] { (void)dialed.conn->read(); });
  ASSERT_TRUE(relay.ping("wine"));
  EXPECT_EQ(relay.nextPong(), "wine");
  relay.sendText("bye");
  reader.join();
  dialed.conn->close();
}

TEST(WindowsClient, PlainWebSocket) {
  relayFixture relay;
  registersAndAnswersPings(relay, relay.url());
}

int rootCount() {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  int n = 0;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c; c = CertEnumCertificatesInStore(store, c)) ++n;
  CertCloseStore(store, 0);
  return n;
}

// Wine's ROOT store holds the machine's trusted roots and ignores
// certificates added to it, so a test authority cannot be trusted there:
// the Windows side checks that the store's roots reach OpenSSL and that an
// unknown authority is refused; a trusted handshake is tested natively.
TEST(WindowsClient, RootStoreReachesOpenSSL) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  host::loadSystemRoots(ctx);
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
  int loaded = 0;
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509) ++loaded;
  SSL_CTX_free(ctx);
  int inStore = rootCount();
  EXPECT_GT(inStore, 50);
  EXPECT_EQ(loaded, inStore);
}

TEST(WindowsClient, SecureWebSocketRefusesAnUnknownAuthority) {
  testPKI pki = makeTestPKI({"localhost"}, {"127.0.0.1"});
  relayFixture relay(pki);
  auto untrusted = host::dial(relay.url("localhost"), fast());
  ASSERT_TRUE(untrusted.err);
  EXPECT_EQ(untrusted.err.message, "tls: certificate verify failed");
  EXPECT_EQ(relay.accepted(), 0);
}

TEST(WindowsStartup, LoadIDWritesAndRereadsTheIDFile) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::filesystem::path dir = std::filesystem::path(temp) / L"velmora-id-테스트";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_EQ(_wputenv_s(L"AppData", dir.c_str()), 0);
  std::string id = host::loadID();
  ASSERT_EQ(id.size(), 9u);
  std::ifstream in(dir / L"velmora" / L"id.txt", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), id);
  EXPECT_EQ(host::loadID(), id);
  in.close();
  std::filesystem::remove_all(dir);
}

TEST(WindowsStartup, SingleInstanceRefusesASecondHolder) {
  ASSERT_TRUE(host::singleInstance());
  DWORD start = GetTickCount();
  EXPECT_FALSE(host::singleInstance());
  EXPECT_GE(GetTickCount() - start, 5000u);  // twenty tries, 300 ms apart
}

}  // namespace
