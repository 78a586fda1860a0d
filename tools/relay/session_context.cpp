#include "relay/session_context.h"

#include "relay/websocket_session.h"

namespace relay {

using namespace aliases;

sessionContext::sessionContext(const net::any_io_executor& ex, serverOptions o, std::function<void(std::string_view)> l)
    : options(std::move(o)),
      log(l ? std::move(l) : [](std::string_view) {}),
      routes(log, options.trace, options.limits),
      files(options.webFolder, options.serveBench),
      budget(std::make_shared<queueBudget>(ex, options.queuedBytesBudget)) {}

std::string sessionContext::setUpTls() {
  if (options.certFile.empty() && options.keyFile.empty()) return {};
  if (options.certFile.empty() || options.keyFile.empty()) return "TLS needs both a certificate and a key";
  tls.emplace(ssl::context::tls_server);
  tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                   ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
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
