/*
 * Builds a throw-away certificate authority and a server certificate in memory with OpenSSL and
 * returns them as PEM text. makeTestPKI makes a self-signed P-256 authority and passes it to
 * issue, which makes a fresh server key and certificate, adds the names and usage extensions,
 * signs it with the authority's key and PEM-encodes the authority certificate, server certificate
 * and server key. issueTestCertificate parses an existing authority from PEM and takes the same
 * issue path. derOf re-encodes a PEM certificate as DER bytes. Failures throw std::runtime_error
 * through check.
 */
#include "support/test_pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testing_support {
namespace {

// The message is prefixed with "test PKI: " and names the failing step, so a failed test shows
// which step failed.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Naming the issuer and the subject lets "keyid" read the issuer's subject key identifier and
  // lets "hash" hash the subject's public key.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // Position -1 appends; the certificate keeps its own copy, so the local extension is freed right
  // after.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* newCert(EVP_PKEY* key, const char* commonName, long serial) {
  X509* cert = X509_new();
  // The version field counts from zero, so 2 is X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Backdated one hour so a clock up to an hour behind still accepts it; it expires 604800 s
  // (seven days) from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}

std::string pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The data points into the BIO's buffer, so it is copied out before BIO_free.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // Written without a cipher or password, so the key PEM is unencrypted.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// A server certificate for the names, signed by the given authority.
testPKI issue(X509* ca, EVP_PKEY* caKey, const std::vector<std::string>& dnsNames,
              const std::vector<std::string>& ips) {
  EVP_PKEY* serverKey = EVP_EC_gen("P-256");
  check(serverKey, "key");
  X509* server = newCert(serverKey, "velmora test relay", 2);
  X509_set_issuer_name(server, X509_get_subject_name(ca));
  std::string san;
  for (const auto& n : dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + n;
  for (const auto& ip : ips) san += (san.empty() ? "IP:" : ",IP:") + ip;
  addExtension(server, ca, NID_subject_alt_name, san);
  addExtension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server, ca, NID_ext_key_usage, "serverAuth");
  // Links the certificate to the authority's subject key identifier, which needs the issuer set in
  // the extension context.
  addExtension(server, ca, NID_authority_key_identifier, "keyid");
  check(X509_sign(server, caKey, EVP_sha256()) > 0, "sign server");
  // The authority's certificate and key stay owned by the caller, who frees them.
  testPKI out{pem(ca), pem(server), pem(serverKey)};
  X509_free(server);
  EVP_PKEY_free(serverKey);
  return out;
}

}  // namespace

testPKI makeTestPKI(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips) {
  EVP_PKEY* caKey = EVP_EC_gen("P-256");
  check(caKey, "key");
  X509* ca = newCert(caKey, "Velmora Test CA", 1);
  // Self-signed: the issuer name is its own subject and it is signed with its own key.
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  // Made before issue runs, because the server's authority key identifier reads it.
  addExtension(ca, ca, NID_subject_key_identifier, "hash");
  // Signing comes after every extension, since the signature covers them.
  check(X509_sign(ca, caKey, EVP_sha256()) > 0, "sign CA");
  testPKI out = issue(ca, caKey, dnsNames, ips);
  X509_free(ca);
  EVP_PKEY_free(caKey);
  return out;
}

testPKI issueTestCertificate(const std::string& caPem, const std::string& caKeyPem,
                             const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips) {
  BIO* certBio = BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size()));
  BIO* keyBio = BIO_new_mem_buf(caKeyPem.data(), static_cast<int>(caKeyPem.size()));
  X509* ca = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  EVP_PKEY* caKey = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  BIO_free(certBio);
  BIO_free(keyBio);
  // A PEM that does not parse leaves a null pointer and throws here.
  check(ca && caKey, "read the authority");
  testPKI out = issue(ca, caKey, dnsNames, ips);
  X509_free(ca);
  EVP_PKEY_free(caKey);
  return out;
}

std::string derOf(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  check(cert != nullptr, "read a certificate");
  unsigned char* der = nullptr;
  // With a null output pointer, i2d_X509 allocates the buffer itself; it is released with
  // OPENSSL_free.
  int n = i2d_X509(cert, &der);
  X509_free(cert);
  check(n > 0, "encode a certificate");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

}  // namespace testing_support
