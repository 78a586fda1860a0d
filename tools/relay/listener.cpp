#include "relay/listener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>

#include <cstdint>
#include <vector>

#include "relay/address_key.h"
#include "relay/http_session.h"
#include "relay/proxy_header.h"
#include "relay/session_context.h"

namespace relay {

using namespace aliases;

namespace {

// Connections over a limit are told so (a WebSocket is closed with its own
// code, a page request gets 503) as long as only a few are being told at a
// time; beyond that they are closed at once, unanswered.
constexpr unsigned turningAwayAtOnce = 64;
constexpr std::chrono::seconds turnAwayHandshakeTime{5};

}  // namespace

// Counts a connection among those being turned away while it is.
class listener::turningAway {
 public:
  explicit turningAway(std::shared_ptr<listener> owner) : owner_(std::move(owner)) { ++owner_->turningAway_; }
  ~turningAway() { --owner_->turningAway_; }
  turningAway(const turningAway&) = delete;
  turningAway& operator=(const turningAway&) = delete;

 private:
  std::shared_ptr<listener> owner_;
};

listener::listener(const net::any_io_executor& ex, std::shared_ptr<sessionContext> context)
    : context_(std::move(context)),
      acceptor_(ex),
      counts_(context_->counts),
      rate_(context_->options.acceptBurst, context_->options.acceptEvery) {}

std::string listener::start() {
  const serverOptions& options = context_->options;
  beast::error_code ec;
  auto address = net::ip::make_address(options.address, ec);
  if (ec) return "not an IP address: " + options.address;
  tcp::endpoint endpoint(address, options.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + ec.message();
  net::co_spawn(acceptor_.get_executor(), acceptLoop(shared_from_this()), net::detached);
  return {};
}

void listener::stop() {
  beast::error_code ignored;
  acceptor_.close(ignored);
}

std::uint16_t listener::port() const {
  beast::error_code ec;
  auto endpoint = acceptor_.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

net::awaitable<void> listener::acceptLoop(std::shared_ptr<listener> me) {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor_.async_accept(withEC(ec));
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) co_return;
    if (ec) continue;
    std::string address = socket.remote_endpoint(ec).address().to_string();
    if (ec) continue;
    // Every write is a whole message someone waits for (a key, a pointer
    // move, an answer, a close after a message): none may wait for the
    // acknowledgement of the one before.
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (context_->options.proxyFrom.contains(address)) {
      net::co_spawn(acceptor_.get_executor(), readProxyHeader(me, std::move(socket), std::move(address)),
                    net::detached);
      continue;
    }
    admit(me, std::move(socket), std::move(address), true);
  }
}

// A balancer's connection must say whose it is before anything else, in
// time: otherwise every limit would count the balancer instead of its
// clients. Its health checks say that they are its own (LOCAL); they keep
// the balancer's address and do not count against its rate, so that no
// interval of checks marks a healthy relay down.
net::awaitable<void> listener::readProxyHeader(std::shared_ptr<listener> me, tcp::socket socket, std::string balancer) {
  plainStream stream(std::move(socket));
  stream.expires_after(context_->options.handshakeTimeout);
  // Read exactly as far as the header goes: what follows is the client's.
  std::vector<std::uint8_t> bytes;
  proxyHeader header = parseProxyHeader(bytes);
  beast::error_code ec;
  while (header.k == proxyHeader::kind::needMore && !ec) {
    const std::size_t had = bytes.size();
    bytes.resize(header.length);
    co_await net::async_read(stream, net::buffer(bytes.data() + had, bytes.size() - had), withEC(ec));
    if (!ec) header = parseProxyHeader(bytes);
  }
  if (ec || header.k == proxyHeader::kind::malformed) {
    if (clock::now() - lastProxyLog_ >= std::chrono::seconds(1)) {
      lastProxyLog_ = clock::now();
      context_->log("closing a connection from the balancer " + balancer +
                    (ec ? ": no PROXY protocol header" : ": not a PROXY protocol v2 header"));
    }
    co_return;
  }
  stream.expires_never();
  const bool local = header.k == proxyHeader::kind::local;
  admit(me, stream.release_socket(), local ? std::move(balancer) : std::move(header.source), !local);
}

void listener::admit(const std::shared_ptr<listener>& me, tcp::socket socket, std::string address, bool rated) {
  std::vector<addressScope> scopes = addressScopes(address);
  // A source over its rate of new connections is closed at once,
  // unanswered: telling it why would cost the handshakes the rate saves.
  const bool tooFast = rated && !rate_.take(scopes, clock::now());
  std::shared_ptr<connectionCounts::place> held = tooFast ? nullptr : counts_->enter(std::move(scopes));
  std::shared_ptr<turningAway> refusing;
  if (!held) {
    ++context_->metrics.turnedAway;
    if (clock::now() - lastTurnedAwayLog_ >= std::chrono::seconds(1)) {
      lastTurnedAwayLog_ = clock::now();
      context_->log(tooFast ? "closing new connections from " + address + ": too many in a short time"
                            : "turning away connections over the limit (" + std::to_string(counts_->open()) +
                                  " open in all, " + std::to_string(counts_->registered()) + " of them registered; " +
                                  "the last from " + address + ")");
    }
    if (tooFast || turningAway_ >= turningAwayAtOnce) {
      beast::error_code ignored;
      socket.close(ignored);
      return;
    }
    refusing = std::make_shared<turningAway>(me);
  }
  net::co_spawn(acceptor_.get_executor(),
                serveConnection(me, std::move(socket), std::move(address), std::move(held), std::move(refusing)),
                net::detached);
}

net::awaitable<void> listener::serveConnection([[maybe_unused]] std::shared_ptr<listener> me, tcp::socket socket,
                                               std::string address, std::shared_ptr<connectionCounts::place> held,
                                               [[maybe_unused]] std::shared_ptr<turningAway> refusing) {
  beast::error_code ec;
  plainStream stream(std::move(socket));
  if (!context_->tls) {
    co_await serveHttp(std::move(stream), std::move(address), std::move(held), context_);
    co_return;
  }
  // The certificate this connection starts with is its own to the end, even
  // when it is read again meanwhile.
  const std::shared_ptr<ssl::context> certificate = context_->tls;
  tlsStream tls(std::move(stream), *certificate);
  beast::get_lowest_layer(tls).expires_after(held ? context_->options.handshakeTimeout : turnAwayHandshakeTime);
  co_await tls.async_handshake(ssl::stream_base::server, withEC(ec));
  if (ec) co_return;
  co_await serveHttp(std::move(tls), std::move(address), std::move(held), context_);
}

}  // namespace relay
