/*
 * Ties a sessionContext and a listener together behind the server's shared impl and orders their
 * start and end. The context is made first because the listener takes it. start sets up TLS, opens
 * the ID bindings, starts accepting and then joins the cluster, returning the first error text it
 * meets.
 */
#include "relay/server.h"

#include <utility>  // Boost 1.74 needs std::exchange declared first

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "relay/drain.h"
#include "relay/listener.h"
#include "relay/session_context.h"

namespace relay {

struct server::impl {
  std::shared_ptr<sessionContext> context;
  std::shared_ptr<listener> accepting;
};

server::server(boost::asio::io_context& io, serverOptions options, std::function<void(std::string_view)> log)
    : impl_(std::make_shared<impl>()) {
  impl_->context = std::make_shared<sessionContext>(io.get_executor(), std::move(options), std::move(log));
  impl_->accepting = std::make_shared<listener>(io.get_executor(), impl_->context);
}

server::~server() { stop(); }

std::string server::start() {
  if (std::string error = impl_->context->setUpTls(); !error.empty()) return error;
  sessionContext& context = *impl_->context;
  // Bindings are read only when an ID file is named and the hub keeps bindings. Lines that are not
  // bindings are only counted for the log.
  if (!context.options.idFile.empty() && context.routes.bindings()) {
    std::size_t skipped = 0;
    if (std::string error = context.routes.bindings()->open(context.options.idFile, &skipped); !error.empty())
      return error;
    if (skipped > 0)
      context.log("skipped " + std::to_string(skipped) + " lines of " + context.options.idFile.string() +
                  " that are not ID bindings");
  }
  if (std::string error = impl_->accepting->start(); !error.empty()) return error;
  context.joinCluster();
  return {};
}

void server::stop() {
  impl_->accepting->stop();
  impl_->context->endAll();
}

void server::drain(std::function<void()> drained) {
  // A second drain while one is under way returns at once, and its callback never runs.
  if (impl_->context->draining) return;
  impl_->context->draining = true;
  // The drain runs on the executor of sessionEnded, the timer that is cancelled whenever a session
  // ends.
  boost::asio::co_spawn(impl_->context->sessionEnded.get_executor(), drainSessions(impl_->context, std::move(drained)),
                        boost::asio::detached);
}

void server::reloadCertificate() {
  sessionContext& context = *impl_->context;
  // A relay started without TLS cannot gain it through a reload.
  if (!context.tls) {
    context.log("no certificate to read again: the relay speaks plain HTTP");
    return;
  }
  if (std::string error = context.reloadTls(); !error.empty()) {
    context.log("kept the certificate in use: " + error);
    return;
  }
  context.log("read the certificate " + context.options.certFile.string() +
              " and its key again: new connections use them");
}

std::uint16_t server::port() const { return impl_->accepting->port(); }

bool server::tls() const { return impl_->context->tls != nullptr; }

hub& server::routes() { return impl_->context->routes; }

void server::setDraining(bool draining) { impl_->context->draining = draining; }

}  // namespace relay
