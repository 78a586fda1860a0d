// The host's Windows pieces under Wine: the WebSocket client over ws and
// wss (with the test authority trusted through the ROOT store of the Wine
// prefix only), the ID file in the user profile, and the single-instance
// mutex.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "host/startup.h"
#include "host/startup_windows.h"
#include "host/ws_client.h"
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

// Adds the certificate to the current user's ROOT store of the Wine prefix
// for the life of the object.
class trustedRoot {
 public:
  explicit trustedRoot(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    X509_free(cert);
    store_ = CertOpenSystemStoreW(0, L"ROOT");
    if (store_ && n > 0)
      added_ = CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der, static_cast<DWORD>(n),
                                                CERT_STORE_ADD_REPLACE_EXISTING, &context_);
    OPENSSL_free(der);
  }
  ~trustedRoot() {
    if (context_) CertDeleteCertificateFromStore(context_);  // frees the context too
    if (store_) CertCloseStore(store_, 0);
  }
  bool added() const { return added_; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT context_ = nullptr;
  bool added_ = false;
};

TEST(WindowsClient, SecureWebSocketTrustsTheRootStore) {
  testPKI pki = makeTestPKI({"localhost"}, {"127.0.0.1"});
  relayFixture relay(pki);
  {
    auto untrusted = host::dial(relay.url("localhost"), fast());
    ASSERT_TRUE(untrusted.err);
    EXPECT_EQ(untrusted.err.message.rfind("tls:", 0), 0u) << untrusted.err.message;
  }
  trustedRoot root(pki.caPem);
  ASSERT_TRUE(root.added());
  registersAndAnswersPings(relay, relay.url("localhost"));
  registersAndAnswersPings(relay, relay.url("127.0.0.1"));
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
