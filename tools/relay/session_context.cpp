#include "relay/session_context.h"

#include "relay/websocket_session.h"

namespace relay {

using namespace aliases;

namespace {

constexpr const char* tlsCiphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* tls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

}  // namespace

sessionContext::sessionContext(const net::any_io_executor& ex, serverOptions o, std::function<void(std::string_view)> l)
    : options(std::move(o)),
      log(l ? std::move(l) : [](std::string_view) {}),
      routes(log, options.trace, options.limits),
      files(options.webFolder, options.serveBench),
      budget(std::make_shared<queueBudget>(ex, options.queuedBytesBudget)),
      counts(std::make_shared<connectionCounts>(options.connections)) {
  routes.countInto(metrics);
}

std::string sessionContext::setUpTls() {
  if (options.certFile.empty() && options.keyFile.empty()) return {};
  if (options.certFile.empty() || options.keyFile.empty()) return "TLS needs both a certificate and a key";
  tls.emplace(ssl::context::tls_server);
  tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                   ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  // Forward secrecy and authenticated encryption only: ECDHE with AES-GCM
  // or ChaCha20-Poly1305, which every browser of the last years offers.
  // TLS 1.2 names them in the cipher list, TLS 1.3 in its suites.
  if (SSL_CTX_set_cipher_list(tls->native_handle(), tlsCiphers) != 1 ||
      SSL_CTX_set_ciphersuites(tls->native_handle(), tls13Suites) != 1)
    return "the TLS library has none of the relay's ciphers";
  beast::error_code ec;
  tls->use_certificate_chain_file(options.certFile.string(), ec);
  if (ec) return "cannot use the certificate " + options.certFile.string() + ": " + ec.message();
  tls->use_private_key_file(options.keyFile.string(), ssl::context::pem, ec);
  if (ec) return "cannot use the key " + options.keyFile.string() + ": " + ec.message();
  return {};
}

void sessionContext::keep(const std::shared_ptr<websocketSession>& session) {
  std::erase_if(sessions, [](const std::weak_ptr<websocketSession>& s) { return s.expired(); });
  sessions.push_back(session);
}

void sessionContext::endAll() {
  for (auto& weak : sessions)
    if (auto s = weak.lock()) s->shutdownNow();
  sessions.clear();
}

}  // namespace relay
