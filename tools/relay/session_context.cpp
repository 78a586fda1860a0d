#include "relay/session_context.h"

#include <filesystem>

#include "relay/redis_registry.h"
#include "relay/websocket_session.h"

namespace relay {

using namespace aliases;

namespace {

constexpr const char* tlsCiphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* tls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// A TLS server context with the certificate chain and key of these files;
// an error text instead when they cannot be used.
std::string makeTlsContext(const std::filesystem::path& certFile, const std::filesystem::path& keyFile,
                           std::shared_ptr<ssl::context>& made) {
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
  tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                   ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  // Forward secrecy and authenticated encryption only: ECDHE with AES-GCM
  // or ChaCha20-Poly1305, which every browser of the last years offers.
  // TLS 1.2 names them in the cipher list, TLS 1.3 in its suites.
  if (SSL_CTX_set_cipher_list(tls->native_handle(), tlsCiphers) != 1 ||
      SSL_CTX_set_ciphersuites(tls->native_handle(), tls13Suites) != 1)
    return "the TLS library has none of the relay's ciphers";
  beast::error_code ec;
  tls->use_certificate_chain_file(certFile.string(), ec);
  if (ec) return "cannot use the certificate " + certFile.string() + ": " + ec.message();
  tls->use_private_key_file(keyFile.string(), ssl::context::pem, ec);
  if (ec) return "cannot use the key " + keyFile.string() + ": " + ec.message();
  // A renewed certificate put beside the old key (or the other way round)
  // would fail every handshake: refuse it here instead.
  if (SSL_CTX_check_private_key(tls->native_handle()) != 1)
    return "the key " + keyFile.string() + " is not the certificate's";
  made = std::move(tls);
  return {};
}

// A node of a cluster keeps its directory in Redis; a relay on its own
// keeps everything in memory (the hub's default).
std::unique_ptr<registry> clusterRegistry(const net::any_io_executor& ex, const serverOptions& options,
                                          const std::function<void(std::string_view)>& log, redisRegistry*& made) {
  if (options.redisUrl.empty()) return nullptr;
  auto parsed = redisClient::parseUrl(options.redisUrl);
  if (!std::holds_alternative<redisClient::options>(parsed)) return nullptr;  // refused by the option's parser
  auto shared = std::make_unique<redisRegistry>(ex, std::get<redisClient::options>(parsed), options.redisPrefix,
                                                options.nodeName, options.limits, log);
  made = shared.get();
  return shared;
}

}  // namespace

sessionContext::sessionContext(const net::any_io_executor& ex, serverOptions o, std::function<void(std::string_view)> l)
    : options(std::move(o)),
      log(l ? std::move(l) : [](std::string_view) {}),
      routes(log, options.trace, options.limits, hub::clock::now, clusterRegistry(ex, options, log, cluster)),
      files(options.webFolder, options.serveBench),
      budget(std::make_shared<queueBudget>(ex, options.queuedBytesBudget)),
      sessionEnded(ex),
      counts(std::make_shared<connectionCounts>(options.connections)) {
  routes.countInto(metrics);
}

std::string sessionContext::setUpTls() {
  if (options.certFile.empty() && options.keyFile.empty()) return {};
  if (options.certFile.empty() || options.keyFile.empty()) return "TLS needs both a certificate and a key";
  return makeTlsContext(options.certFile, options.keyFile, tls);
}

std::string sessionContext::reloadTls() {
  if (!tls) return "the relay was started without a certificate";
  return makeTlsContext(options.certFile, options.keyFile, tls);
}

void sessionContext::joinCluster() {
  if (!cluster) return;
  cluster->start({
      [this] { return routes.hostIds(); },
      [this](const std::string& id) { routes.checkHost(id); },
      [this](const std::string& id) { routes.lostHost(id); },
  });
}

void sessionContext::keep(const std::shared_ptr<websocketSession>& session) {
  std::erase_if(sessions, [](const std::weak_ptr<websocketSession>& s) { return s.expired(); });
  sessions.push_back(session);
  ++running;
}

void sessionContext::finished() {
  if (running > 0) --running;
  sessionEnded.cancel();
}

void sessionContext::endAll() {
  for (auto& weak : sessions)
    if (auto s = weak.lock()) s->shutdownNow();
  sessions.clear();
}

}  // namespace relay
