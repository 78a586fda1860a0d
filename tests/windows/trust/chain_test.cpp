// Windows decides whether the relay's certificate chain is trusted: a chain
// to a root the machine trusts passes for the names and addresses it was
// issued for; an unknown authority, another host name, an address-only
// certificate used with a name, and a certificate in the Disallowed store
// are refused.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include "net/tls_trust.h"
#include "support/test_pki.h"
#include "support/trusted_root.h"

namespace {

using testing_support::derOf;
using testing_support::issueTestCertificate;
using testing_support::testPKI;

// The certificate in the current user's Disallowed store while the owner lives.
class disallowedWhileAlive {
 public:
  explicit disallowedWhileAlive(const std::string& der) {
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Disallowed");
    if (store_)
      added_ = CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                &cert_) != FALSE;
    // Wine keeps changes of a registry store until they are committed.
    if (added_) added_ = CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr) != FALSE;
  }
  ~disallowedWhileAlive() {
    if (cert_) CertDeleteCertificateFromStore(cert_);  // frees the context as well
    if (store_) {
      CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
      CertCloseStore(store_, 0);
    }
  }
  disallowedWhileAlive(const disallowedWhileAlive&) = delete;
  disallowedWhileAlive& operator=(const disallowedWhileAlive&) = delete;

  bool added() const { return added_; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT cert_ = nullptr;
  bool added_ = false;
};

TEST(ServerChain, TrustedOnlyForWhatItWasIssuedFor) {
  auto root = testing_support::trustedTestRoot();
  if (!root) GTEST_SKIP() << "run through tests/support/with-test-root";
  testPKI named = issueTestCertificate(root->certPem, root->keyPem, {"localhost"}, {});
  testPKI addressOnly = issueTestCertificate(root->certPem, root->keyPem, {}, {"127.0.0.1"});
  testPKI stranger = testing_support::makeTestPKI({"localhost"}, {"127.0.0.1"});
  struct row {
    const char* what;
    const testPKI& pki;
    std::string host;
    bool trusted;
  };
  const row rows[] = {
      {"its name", named, "localhost", true},
      {"another name", named, "relay.example", false},
      {"its address", addressOnly, "127.0.0.1", true},
      {"another address", addressOnly, "127.0.0.2", false},
      {"an address-only certificate used with a name", addressOnly, "localhost", false},
      {"an unknown authority", stranger, "localhost", false},
  };
  for (const row& r : rows) {
    host::error err = host::checkServerChain({derOf(r.pki.certPem)}, r.host);
    EXPECT_EQ(!err, r.trusted) << r.what << ": " << err.message;
  }
}

TEST(ServerChain, CertificateInDisallowedIsRefused) {
  auto root = testing_support::trustedTestRoot();
  if (!root) GTEST_SKIP() << "run through tests/support/with-test-root";
  testPKI pki = issueTestCertificate(root->certPem, root->keyPem, {"localhost"}, {});
  std::string leaf = derOf(pki.certPem);
  {
    disallowedWhileAlive marked(leaf);
    ASSERT_TRUE(marked.added());
    host::error err = host::checkServerChain({leaf}, "localhost");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message, "certificate is marked as not trusted");
  }
  EXPECT_FALSE(host::checkServerChain({leaf}, "localhost"));
}

}  // namespace
