// Asks for the chain parameters that include the time limit for fetching.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>

#include <openssl/x509v3.h>

#include "base/unique_handle.h"
#include "base/utf16_windows.h"
#include "net/tls_trust.h"

namespace host {
namespace {

struct storeTraits {
  using handle = HCERTSTORE;
  static HCERTSTORE none() { return nullptr; }
  static void close(HCERTSTORE store) { CertCloseStore(store, 0); }
};
using storeHandle = uniqueHandle<storeTraits>;

struct certTraits {
  using handle = PCCERT_CONTEXT;
  static PCCERT_CONTEXT none() { return nullptr; }
  static void close(PCCERT_CONTEXT cert) { CertFreeCertificateContext(cert); }
};
using certHandle = uniqueHandle<certTraits>;

struct chainTraits {
  using handle = PCCERT_CHAIN_CONTEXT;
  static PCCERT_CHAIN_CONTEXT none() { return nullptr; }
  static void close(PCCERT_CHAIN_CONTEXT chain) { CertFreeCertificateChain(chain); }
};
using chainHandle = uniqueHandle<chainTraits>;

constexpr DWORD revocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
// SECURITY_FLAG_IGNORE_REVOCATION of the SSL policy: revocation is judged
// from the chain's status above, so the policy checks the rest (the host
// name above all) whether or not revocation data could be fetched.
constexpr DWORD policyIgnoresRevocation = 0x00000080;

// Revocation data is fetched within this time in all, so a slow server
// cannot hold the handshake for long.
constexpr DWORD revocationFetchLimitMs = 10000;

// In the current user's or the machine's Disallowed store. Windows' own
// chain engine marks these as distrusted too; asking directly also covers
// systems whose engine does not.
bool disallowed(PCCERT_CONTEXT cert) {
  for (DWORD location : {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE}) {
    storeHandle store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                    location | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG,
                                    L"Disallowed"));
    if (!store.get()) continue;
    certHandle found(CertFindCertificateInStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                CERT_FIND_EXISTING, cert, nullptr));
    if (found) return true;
  }
  return false;
}

// What the chain engine found wrong with the chain, in the words of the
// policy error it leads to.
DWORD policyErrorOf(DWORD status) {
  if (status & CERT_TRUST_IS_EXPLICIT_DISTRUST) return static_cast<DWORD>(TRUST_E_EXPLICIT_DISTRUST);
  if (status & CERT_TRUST_IS_REVOKED) return static_cast<DWORD>(CRYPT_E_REVOKED);
  if (status & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
    return static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) return static_cast<DWORD>(CERT_E_EXPIRED);
  if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return static_cast<DWORD>(CERT_E_WRONG_USAGE);
  return static_cast<DWORD>(CERT_E_CHAINING);
}

enum class addressMatch { notAnAddress, matches, differs, unreadable };

// Whether the certificate (DER) names host, when host is an IP address.
addressMatch matchAddress(const std::string& der, const std::string& host) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
  if (!cert) return addressMatch::unreadable;
  int match = X509_check_ip_asc(cert, host.c_str(), 0);  // -2: host is no address
  X509_free(cert);
  if (match == 1) return addressMatch::matches;
  return match == 0 ? addressMatch::differs : addressMatch::notAnAddress;
}

std::string describe(DWORD code, const std::string& host) {
  switch (static_cast<HRESULT>(code)) {
    case CERT_E_UNTRUSTEDROOT: return "certificate signed by an unknown authority";
    case CERT_E_CHAINING: return "certificate chain incomplete";
    case CERT_E_CN_NO_MATCH: return "certificate is not valid for " + host;
    case CERT_E_EXPIRED: return "certificate has expired or is not yet valid";
    case CERT_E_WRONG_USAGE: return "certificate is not meant for servers";
    case CRYPT_E_REVOKED: return "certificate has been revoked";
    case TRUST_E_EXPLICIT_DISTRUST: return "certificate is marked as not trusted";
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "certificate refused by Windows (0x%08lX)", static_cast<unsigned long>(code));
      return text;
    }
  }
}

}  // namespace

error checkServerChain(const std::vector<std::string>& chain, const std::string& host) {
  if (chain.empty()) return {"no certificate from the relay"};
  // The relay's certificates, as extra material for the chain engine; the
  // roots come from the system's own stores.
  storeHandle sent(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!sent.get()) return {"cannot open a certificate store"};
  certHandle leaf;
  for (size_t i = 0; i < chain.size(); ++i) {
    const std::string& der = chain[i];
    if (!CertAddEncodedCertificateToStore(sent.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                          reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_ALWAYS, i == 0 ? leaf.out() : nullptr))
      return {"unreadable certificate from the relay"};
  }

  LPSTR serverUsage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = serverUsage;
  para.dwUrlRetrievalTimeout = revocationFetchLimitMs;
  chainHandle built;
  if (!CertGetCertificateChain(
          nullptr, leaf.get(), nullptr, sent.get(), &para,
          CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT, nullptr,
          built.out()) ||
      !built.get() || built.get()->cChain == 0)
    return {"Windows could not build the certificate chain"};
  // Errors the engine found in the chain refuse it, whatever the policy
  // makes of them (some implementations let a partial chain pass). Missing
  // revocation data alone does not, as in Windows' own TLS; a certificate
  // known to be revoked does.
  DWORD problems = built.get()->TrustStatus.dwErrorStatus & ~revocationUnknown;
  if (problems != 0) return {describe(policyErrorOf(problems), host)};
  const CERT_SIMPLE_CHAIN* simple = built.get()->rgpChain[0];
  for (DWORD i = 0; i < simple->cElement; ++i)
    if (disallowed(simple->rgpElement[i]->pCertContext)) return {describe(TRUST_E_EXPLICIT_DISTRUST, host)};

  // The SSL policy matches host names; an address is matched here against
  // the addresses the certificate names (not every Windows version's
  // policy knows them), and the policy checks the rest.
  std::wstring name = widen(host);
  addressMatch address = matchAddress(chain.front(), host);
  if (address == addressMatch::unreadable) return {"unreadable certificate from the relay"};
  if (address == addressMatch::differs) return {describe(static_cast<DWORD>(CERT_E_CN_NO_MATCH), host)};
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = policyIgnoresRevocation;
  ssl.pwszServerName = address == addressMatch::matches ? nullptr : name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, built.get(), &policy, &status))
    return {"Windows could not check the certificate chain"};
  if (status.dwError != 0) return {describe(status.dwError, host)};
  return {};
}

}  // namespace host
