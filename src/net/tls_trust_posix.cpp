#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "net/tls_trust.h"

namespace host {
namespace {

struct certFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct stackFree {
  void operator()(STACK_OF(X509) * certs) const { sk_X509_pop_free(certs, X509_free); }
};
struct storeFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct contextFree {
  void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
};

X509* parse(const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  return d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
}

}  // namespace

// OpenSSL's default trusted roots (SSL_CERT_FILE and SSL_CERT_DIR honoured),
// the chain's purpose, and the host name (no partial wildcards) or address.
error checkServerChain(const std::vector<std::string>& chain, const std::string& host) {
  if (chain.empty()) return {"no certificate from the relay"};
  std::unique_ptr<X509, certFree> leaf(parse(chain.front()));
  std::unique_ptr<STACK_OF(X509), stackFree> sent(sk_X509_new_null());
  if (!leaf || !sent) return {"unreadable certificate from the relay"};
  for (size_t i = 1; i < chain.size(); ++i) {
    X509* cert = parse(chain[i]);
    if (!cert || !sk_X509_push(sent.get(), cert)) {
      X509_free(cert);
      return {"unreadable certificate from the relay"};
    }
  }
  std::unique_ptr<X509_STORE, storeFree> roots(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, contextFree> ctx(X509_STORE_CTX_new());
  if (!roots || !ctx || X509_STORE_set_default_paths(roots.get()) != 1 ||
      X509_STORE_CTX_init(ctx.get(), roots.get(), leaf.get(), sent.get()) != 1 ||
      X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER) != 1)
    return {"cannot set up certificate verification"};
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1)
      return {"cannot set up certificate verification"};
  }
  if (X509_verify_cert(ctx.get()) != 1) return {X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()))};
  return {};
}

}  // namespace host
