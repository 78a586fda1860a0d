#include "relay/listener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "relay/address_key.h"
#include "relay/http_session.h"
#include "relay/session_context.h"

namespace relay {

using namespace aliases;

namespace {

// Connections over a limit are told so (a WebSocket is closed with its own
// code, a page request gets 503) as long as only a few are being told at a
// time; beyond that they are closed at once, unanswered.
constexpr unsigned turningAwayAtOnce = 64;
constexpr std::chrono::seconds turnAwayHandshakeTime{5};
constexpr std::chrono::seconds handshakeTime{15};

}  // namespace

// Holds one place of the connection counts while the connection lives.
class listener::place {
 public:
  place(std::shared_ptr<listener> owner, std::string key, bool turnedAway)
      : owner_(std::move(owner)), key_(std::move(key)), turnedAway_(turnedAway) {
    if (turnedAway_) {
      ++owner_->turningAway_;
    } else {
      ++owner_->openInAll_;
      ++owner_->openPer_[key_];
    }
  }
  ~place() {
    if (turnedAway_) {
      --owner_->turningAway_;
      return;
    }
    --owner_->openInAll_;
    if (auto found = owner_->openPer_.find(key_); found != owner_->openPer_.end() && --found->second == 0)
      owner_->openPer_.erase(found);
  }
  place(const place&) = delete;
  place& operator=(const place&) = delete;
  [[nodiscard]] bool turnedAway() const { return turnedAway_; }

 private:
  std::shared_ptr<listener> owner_;
  std::string key_;
  bool turnedAway_;
};

listener::listener(const net::any_io_executor& ex, std::shared_ptr<sessionContext> context)
    : context_(std::move(context)), acceptor_(ex) {}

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
  const serverOptions& options = context_->options;
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor_.async_accept(withEC(ec));
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) co_return;
    if (ec) continue;
    std::string address = socket.remote_endpoint(ec).address().to_string();
    if (ec) continue;
    std::string key = addressKey(address);
    auto per = openPer_.find(key);
    const bool over =
        openInAll_ >= options.connections || (per != openPer_.end() && per->second >= options.connectionsPerAddress);
    if (over) {
      if (clock::now() - lastTurnedAwayLog_ >= std::chrono::seconds(1)) {
        lastTurnedAwayLog_ = clock::now();
        context_->log("turning away connections over the limit (" + std::to_string(openInAll_) + " open in all, " +
                      std::to_string(per == openPer_.end() ? 0 : per->second) + " from " + address + ")");
      }
      if (turningAway_ >= turningAwayAtOnce) {
        socket.close(ec);
        continue;
      }
    }
    auto held = std::make_shared<place>(me, std::move(key), over);
    net::co_spawn(acceptor_.get_executor(), serveConnection(me, std::move(socket), std::move(address), held),
                  net::detached);
  }
}

net::awaitable<void> listener::serveConnection([[maybe_unused]] std::shared_ptr<listener> me, tcp::socket socket,
                                               std::string address, std::shared_ptr<place> held) {
  beast::error_code ec;
  plainStream stream(std::move(socket));
  if (!context_->tls) {
    co_await serveHttp(std::move(stream), std::move(address), held->turnedAway(), context_);
    co_return;
  }
  tlsStream tls(std::move(stream), *context_->tls);
  beast::get_lowest_layer(tls).expires_after(held->turnedAway() ? turnAwayHandshakeTime : handshakeTime);
  co_await tls.async_handshake(ssl::stream_base::server, withEC(ec));
  if (ec) co_return;
  co_await serveHttp(std::move(tls), std::move(address), held->turnedAway(), context_);
}

}  // namespace relay
