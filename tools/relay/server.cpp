#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange declared first

#include "relay/server.h"

#include <boost/asio.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "relay/address_key.h"
#include "relay/hub.h"
#include "relay/origin_check.h"
#include "relay/queue_budget.h"
#include "relay/web_files.h"

namespace relay {
namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using clock = std::chrono::steady_clock;

auto withEC(beast::error_code& ec) { return net::redirect_error(net::use_awaitable, ec); }

std::string_view pathOf(beast::string_view target) {
  std::string_view t(target.data(), target.size());
  return t.substr(0, t.find_first_of("?#"));
}

// One queued outgoing message, or a ping or the closing message.
struct outgoing {
  enum class kind { text, binary, ping, close } k;
  std::string data;  // payload, or the close reason
  std::uint16_t code = 0;
  std::size_t cost() const { return data.size() + 64; }
};

// The part of a WebSocket connection that does not depend on TLS: the
// outgoing queue, its bound, its share of the relay's budget and the
// signal that it has drained.
class peerBase : public link, public std::enable_shared_from_this<peerBase> {
 public:
  peerBase(const net::any_io_executor& ex, std::string address, const serverOptions& options,
           std::shared_ptr<queueBudget> budget, std::function<void(std::string_view)> log)
      : options_(options),
        budget_(std::move(budget)),
        log_(std::move(log)),
        address_(std::move(address)),
        wake_(ex),
        drained_(ex) {
    wake_.expires_at(clock::time_point::max());
    drained_.expires_at(clock::time_point::max());
  }
  ~peerBase() override { dropQueue(); }

  void sendText(std::string text) override { push({outgoing::kind::text, std::move(text)}); }
  void sendBinary(std::string data) override { push({outgoing::kind::binary, std::move(data)}); }
  void close(std::uint16_t code, std::string_view reason) override {
    if (closing_ || ended_) return;
    closing_ = true;
    enqueue({outgoing::kind::close, std::string(reason), code});
  }
  const std::string& address() const override { return address_; }

  std::size_t queued() const { return queuedBytes_; }
  bool ended() const { return ended_; }
  // Wakes when the queue has drained below half its high mark, or the
  // connection has ended.
  net::awaitable<void> waitDrained() {
    beast::error_code ignored;
    co_await drained_.async_wait(withEC(ignored));
  }
  virtual void shutdownNow() = 0;

 protected:
  void push(outgoing item) {
    if (closing_ || ended_) return;
    if (queuedBytes_ + item.cost() > options_.queueLimit) {
      // It does not read what it is sent: drop the backlog and close.
      log_("closing " + address_ + ": it does not keep up");
      dropQueue();
      closing_ = true;
      enqueue({outgoing::kind::close, "too slow", closeCode::kTooSlow});
      return;
    }
    enqueue(std::move(item));
  }
  void enqueue(outgoing item) {
    if (writerDone_) return;
    const bool wasEmpty = queuedBytes_ == 0;
    queuedBytes_ += item.cost();
    budget_->grew(item.cost(), wasEmpty);
    out_.push_back(std::move(item));
    wake_.cancel_one();
  }
  outgoing takeNext() {
    outgoing item = std::move(out_.front());
    out_.pop_front();
    queuedBytes_ -= item.cost();
    budget_->shrank(item.cost(), queuedBytes_ == 0);
    return item;
  }
  // Nothing more will be written: what waits is let go.
  void dropQueue() {
    budget_->shrank(queuedBytes_, true);
    out_.clear();
    queuedBytes_ = 0;
  }
  void writerEnded() {
    writerDone_ = true;
    dropQueue();
  }
  void ending() {
    ended_ = true;
    wake_.cancel();
    drained_.cancel();
    budget_->wakeAll();
  }

  const serverOptions options_;
  std::shared_ptr<queueBudget> budget_;
  std::function<void(std::string_view)> log_;
  std::string address_;
  std::deque<outgoing> out_;
  std::size_t queuedBytes_ = 0;
  bool closing_ = false;  // a close is queued or sent; nothing more is queued
  bool ended_ = false;    // the read side has ended
  bool writerDone_ = false;  // the write side has ended
  bool paused_ = false;   // not reading: the partner's queue is full, or the relay's budget spent
  bool probing_ = false;
  clock::time_point lastHeard_ = clock::now();
  net::steady_timer wake_;
  net::steady_timer drained_;
};

template <class Next>  // beast::tcp_stream, or beast::ssl_stream of one
class peer final : public peerBase {
 public:
  peer(Next stream, std::string address, const serverOptions& options, hub& routes,
       std::shared_ptr<queueBudget> budget, std::function<void(std::string_view)> log)
      : peerBase(stream.get_executor(), std::move(address), options, std::move(budget), std::move(log)),
        ws_(std::move(stream)),
        routes_(routes),
        stall_(ws_.get_executor()) {}

  void shutdownNow() override {
    budget_->wakeAll();  // a reader of this connection may wait for relief
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  // Until the hub accepts it, a connection may send no more than a hello's
  // length: a stranger cannot make the relay read 17 MiB messages.
  void admit() override { ws_.read_message_max(options_.messageLimit); }

  void probe() override {
    if (ended_ || closing_ || probing_) return;
    probing_ = true;
    enqueue({outgoing::kind::ping, {}});
    net::co_spawn(ws_.get_executor(), checkProbe(self(), clock::now()), net::detached);
  }

  net::awaitable<void> run(http::request<http::empty_body> request) {
    auto me = self();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = options_.helloTimeout;
    timeouts.idle_timeout = options_.idleTimeout;
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.auto_fragment(false);
    ws_.read_message_max(options_.helloLimit);
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { lastHeard_ = clock::now(); });
    beast::error_code ec;
    co_await ws_.async_accept(request, withEC(ec));
    if (ec) co_return;
    auto ex = ws_.get_executor();
    net::co_spawn(ex, writer(me), net::detached);
    net::co_spawn(ex, pinger(me), net::detached);
    net::co_spawn(ex, helloGuard(me), net::detached);
    co_await reader();
  }

 private:
  std::shared_ptr<peer> self() { return std::static_pointer_cast<peer>(shared_from_this()); }

  net::awaitable<void> reader() {
    for (;;) {
      // Each message is read straight into the string that is queued for
      // the far side: no copy.
      std::string data;
      auto buffer = net::dynamic_buffer(data);
      beast::error_code ec;
      co_await ws_.async_read(buffer, withEC(ec));
      if (ec) break;
      gotFirst_ = true;
      lastHeard_ = clock::now();
      routes_.received(*this, ws_.got_binary(), std::move(data));
      // Read no more while the peer this connection forwards to is behind,
      // or while the relay holds more than its budget and that peer's queue
      // is among the heaviest: the sender then waits on its own socket, as
      // if the far side were slow. A connection shut down meanwhile (it
      // wakes the waiters) stops waiting and finds its end on the next read.
      while (!ended_ && beast::get_lowest_layer(ws_).socket().is_open()) {
        link* other = routes_.partner(*this);
        if (!other) break;
        auto target = static_cast<peerBase*>(other)->shared_from_this();
        if (target->ended()) break;
        paused_ = true;
        if (target->queued() > options_.queueHigh) {
          co_await target->waitDrained();
        } else if (budget_->holdsBack(target->queued())) {
          co_await budget_->waitRelief();
        } else {
          paused_ = false;
          break;
        }
        paused_ = false;
      }
    }
    ending();
    routes_.gone(*this);
    shutdownNow();
  }

  net::awaitable<void> writer([[maybe_unused]] std::shared_ptr<peer> me) {
    for (;;) {
      if (out_.empty()) {
        if (ended_) {
          writerEnded();
          co_return;
        }
        beast::error_code ignored;
        co_await wake_.async_wait(withEC(ignored));
        continue;
      }
      outgoing item = takeNext();
      armStall(me);
      beast::error_code ec;
      switch (item.k) {
        case outgoing::kind::text:
        case outgoing::kind::binary:
          ws_.binary(item.k == outgoing::kind::binary);
          co_await ws_.async_write(net::buffer(item.data), withEC(ec));
          break;
        case outgoing::kind::ping:
          co_await ws_.async_ping({}, withEC(ec));
          break;
        case outgoing::kind::close:
          co_await ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(item.code), item.data), withEC(ec));
          break;
      }
      stall_.cancel();
      if (queuedBytes_ <= options_.queueHigh / 2) drained_.cancel();
      if (ec) {
        writerEnded();
        shutdownNow();
        co_return;
      }
      if (item.k == outgoing::kind::close) {
        // The peer answers the close on the read side; one that does not
        // is dropped after a while.
        writerEnded();
        net::steady_timer linger(ws_.get_executor());
        linger.expires_after(options_.probeTimeout);
        co_await linger.async_wait(withEC(ec));
        if (!ended_) shutdownNow();
        co_return;
      }
    }
  }

  // A write that does not finish in time means a dead or stalled peer.
  void armStall(const std::shared_ptr<peer>& me) {
    stall_.expires_after(options_.writeTimeout);
    stall_.async_wait([weak = std::weak_ptr<peer>(me)](beast::error_code ec) {
      if (ec) return;
      if (auto p = weak.lock()) {
        p->log_("dropping " + p->address_ + ": a write did not finish in time");
        p->shutdownNow();
      }
    });
  }

  net::awaitable<void> pinger([[maybe_unused]] std::shared_ptr<peer> me) {
    net::steady_timer timer(ws_.get_executor());
    for (;;) {
      timer.expires_after(options_.pingEvery);
      beast::error_code ec;
      co_await timer.async_wait(withEC(ec));
      if (ended_ || closing_) co_return;
      enqueue({outgoing::kind::ping, {}});
    }
  }

  net::awaitable<void> helloGuard([[maybe_unused]] std::shared_ptr<peer> me) {
    net::steady_timer timer(ws_.get_executor());
    timer.expires_after(options_.helloTimeout);
    beast::error_code ec;
    co_await timer.async_wait(withEC(ec));
    if (!gotFirst_ && !ended_) close(closeCode::kNoHello, "no hello");
  }

  net::awaitable<void> checkProbe([[maybe_unused]] std::shared_ptr<peer> me, clock::time_point start) {
    net::steady_timer timer(ws_.get_executor());
    timer.expires_after(options_.probeTimeout);
    beast::error_code ec;
    co_await timer.async_wait(withEC(ec));
    probing_ = false;
    // While paused, what the peer sent waits unread: it is not silent.
    if (ended_ || paused_ || lastHeard_ >= start) co_return;
    log_("dropping " + address_ + ": no answer to a ping");
    shutdownNow();
  }

  websocket::stream<Next> ws_;
  hub& routes_;
  net::steady_timer stall_;
  bool gotFirst_ = false;
};

}  // namespace

struct server::impl : std::enable_shared_from_this<impl> {
  impl(net::io_context& io, serverOptions o, std::function<void(std::string_view)> l)
      : options(std::move(o)), log(std::move(l)), routes(log, options.trace, options.limits), files(options.webFolder, options.serveBench),
        acceptor(io),
        budget(std::make_shared<queueBudget>(io.get_executor(), options.queuedBytesBudget)) {
    if (!log) log = [](std::string_view) {};
  }

  serverOptions options;
  std::function<void(std::string_view)> log;
  hub routes;
  webFiles files;
  tcp::acceptor acceptor;
  std::shared_ptr<queueBudget> budget;
  std::optional<ssl::context> tlsContext;
  std::vector<std::weak_ptr<peerBase>> peers;

  std::string setUpTls() {
    if (options.certFile.empty() && options.keyFile.empty()) return {};
    if (options.certFile.empty() || options.keyFile.empty()) return "TLS needs both a certificate and a key";
    tlsContext.emplace(ssl::context::tls_server);
    tlsContext->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                            ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    beast::error_code ec;
    tlsContext->use_certificate_chain_file(options.certFile.string(), ec);
    if (ec) return "cannot use the certificate " + options.certFile.string() + ": " + ec.message();
    tlsContext->use_private_key_file(options.keyFile.string(), ssl::context::pem, ec);
    if (ec) return "cannot use the key " + options.keyFile.string() + ": " + ec.message();
    return {};
  }

  // Open connections: per address key, in all, and those being turned away.
  std::unordered_map<std::string, unsigned> openPer;
  unsigned openInAll = 0;
  unsigned turningAway = 0;
  clock::time_point lastTurnedAwayLog{};

  // Holds one place of the connection counts while it lives.
  struct place {
    std::shared_ptr<impl> owner;
    std::string key;
    bool turnedAway;
    place(std::shared_ptr<impl> o, std::string k, bool away) : owner(std::move(o)), key(std::move(k)), turnedAway(away) {
      if (turnedAway) {
        ++owner->turningAway;
      } else {
        ++owner->openInAll;
        ++owner->openPer[key];
      }
    }
    ~place() {
      if (turnedAway) {
        --owner->turningAway;
        return;
      }
      --owner->openInAll;
      if (auto found = owner->openPer.find(key); found != owner->openPer.end() && --found->second == 0)
        owner->openPer.erase(found);
    }
    place(const place&) = delete;
    place& operator=(const place&) = delete;
  };

  // Connections over a limit are told so (a WebSocket is closed with its
  // own code, a page request gets 503) as long as only a few are being told
  // at a time; beyond that they are closed at once, unanswered.
  static constexpr unsigned turningAwayAtOnce = 64;

  net::awaitable<void> acceptLoop(std::shared_ptr<impl> me) {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(withEC(ec));
      if (ec == net::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) continue;
      std::string address = socket.remote_endpoint(ec).address().to_string();
      if (ec) continue;
      std::string key = addressKey(address);
      auto per = openPer.find(key);
      const bool over = openInAll >= options.connections ||
                        (per != openPer.end() && per->second >= options.connectionsPerAddress);
      if (over) {
        if (clock::now() - lastTurnedAwayLog >= std::chrono::seconds(1)) {
          lastTurnedAwayLog = clock::now();
          log("turning away connections over the limit (" + std::to_string(openInAll) + " open in all, " +
              std::to_string(per == openPer.end() ? 0 : per->second) + " from " + address + ")");
        }
        if (turningAway >= turningAwayAtOnce) {
          socket.close(ec);
          continue;
        }
      }
      auto held = std::make_shared<place>(me, std::move(key), over);
      net::co_spawn(acceptor.get_executor(), serveConnection(me, std::move(socket), std::move(address), held), net::detached);
    }
  }

  net::awaitable<void> serveConnection(std::shared_ptr<impl> me, tcp::socket socket, std::string address,
                                       std::shared_ptr<place> held) {
    beast::error_code ec;
    beast::tcp_stream stream(std::move(socket));
    if (!tlsContext) {
      co_await serveHttp(me, std::move(stream), std::move(address), held->turnedAway);
      co_return;
    }
    beast::ssl_stream<beast::tcp_stream> tls(std::move(stream), *tlsContext);
    beast::get_lowest_layer(tls).expires_after(held->turnedAway ? turnAwayTime : std::chrono::seconds(15));
    co_await tls.async_handshake(ssl::stream_base::server, withEC(ec));
    if (ec) co_return;
    co_await serveHttp(me, std::move(tls), std::move(address), held->turnedAway);
  }

  static constexpr std::chrono::seconds turnAwayTime{5};

  // One connection over a limit: its first request is answered with the
  // refusal, within a short time.
  template <class Next>
  net::awaitable<void> turnAway(Next stream, const http::request<http::empty_body>& request) {
    beast::error_code ec;
    if (websocket::is_upgrade(request)) {
      beast::get_lowest_layer(stream).expires_never();
      websocket::stream<Next> ws(std::move(stream));
      websocket::stream_base::timeout timeouts{};
      timeouts.handshake_timeout = turnAwayTime;
      timeouts.idle_timeout = turnAwayTime;
      timeouts.keep_alive_pings = false;
      ws.set_option(timeouts);
      ws.read_message_max(options.helloLimit);
      co_await ws.async_accept(request, withEC(ec));
      if (ec) co_return;
      co_await ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(closeCode::kTooMany), "too many connections"),
                              withEC(ec));
      co_return;
    }
    http::response<http::string_body> response{http::status::service_unavailable, request.version()};
    response.keep_alive(false);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::retry_after, "10");
    response.body() = "too many connections\n";
    response.prepare_payload();
    co_await http::async_write(stream, response, withEC(ec));
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  template <class Next>
  net::awaitable<void> serveHttp([[maybe_unused]] std::shared_ptr<impl> me, Next stream, std::string address,
                                 bool turnedAway) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::empty_body> parser;
      parser.header_limit(8192);
      beast::get_lowest_layer(stream).expires_after(turnedAway ? turnAwayTime : std::chrono::seconds(30));
      beast::error_code ec;
      co_await http::async_read(stream, buffer, parser, withEC(ec));
      if (ec) break;
      http::request<http::empty_body> request = parser.release();
      if (turnedAway) {
        co_await turnAway(std::move(stream), request);
        co_return;
      }
      if (websocket::is_upgrade(request) && pathOf(request.target()) == "/ws" && !mayOpen(request, address)) {
        http::response<http::string_body> refusal{http::status::forbidden, request.version()};
        refusal.keep_alive(false);
        refusal.set(http::field::content_type, "text/plain; charset=utf-8");
        refusal.body() = "not from this relay's page\n";
        refusal.prepare_payload();
        co_await http::async_write(stream, refusal, withEC(ec));
        break;
      }
      if (websocket::is_upgrade(request) && pathOf(request.target()) == "/ws") {
        beast::get_lowest_layer(stream).expires_never();
        auto p = std::make_shared<peer<Next>>(std::move(stream), std::move(address), options, routes, budget, log);
        peers.push_back(p);
        prunePeers();
        co_await p->run(std::move(request));
        co_return;
      }
      http::response<http::string_body> response = respond(request);
      co_await http::async_write(stream, response, withEC(ec));
      if (ec || !response.keep_alive()) break;
    }
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  // A WebSocket from a browser only from the relay's own page.
  bool mayOpen(const http::request<http::empty_body>& request, const std::string& address) {
    auto origin = request.find(http::field::origin);
    auto host = request.find(http::field::host);
    const bool present = origin != request.end();
    const std::string_view originText = present ? std::string_view(origin->value().data(), origin->value().size()) : "";
    const std::string_view hostText = host != request.end() ? std::string_view(host->value().data(), host->value().size()) : "";
    if (originAllowed(present, originText, hostText, tlsContext.has_value(), options.origins)) return true;
    if (clock::now() - lastOriginLog >= std::chrono::seconds(1)) {
      lastOriginLog = clock::now();
      log("refused a WebSocket from " + address + " opened by another site's page");
    }
    return false;
  }
  clock::time_point lastOriginLog{};

  http::response<http::string_body> respond(const http::request<http::empty_body>& request) {
    http::response<http::string_body> response;
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    response.set(http::field::server, "velmora-relay");
    response.set(http::field::cache_control, "no-cache");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    std::optional<webFile> file;
    if (request.method() != http::verb::get) {
      response.result(http::status::method_not_allowed);
      response.set(http::field::allow, "GET");
      response.set(http::field::content_type, "text/plain; charset=utf-8");
      response.body() = "method not allowed\n";
    } else if (websocket::is_upgrade(request) || !(file = files.find({request.target().data(), request.target().size()}))) {
      response.result(http::status::not_found);
      response.set(http::field::content_type, "text/plain; charset=utf-8");
      response.body() = "not found\n";
    } else {
      response.result(http::status::ok);
      response.set(http::field::content_type, std::string(file->contentType));
      response.set("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' blob: data:; connect-src 'self'; "
                   "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
      response.body() = std::move(file->body);
    }
    response.prepare_payload();
    return response;
  }

  void prunePeers() {
    std::erase_if(peers, [](const std::weak_ptr<peerBase>& p) { return p.expired(); });
  }
};

server::server(net::io_context& io, serverOptions options, std::function<void(std::string_view)> log)
    : impl_(std::make_shared<impl>(io, std::move(options), std::move(log))) {}

server::~server() { stop(); }

std::string server::start() {
  if (std::string error = impl_->setUpTls(); !error.empty()) return error;
  beast::error_code ec;
  auto address = net::ip::make_address(impl_->options.address, ec);
  if (ec) return "not an IP address: " + impl_->options.address;
  tcp::endpoint endpoint(address, impl_->options.port);
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return "cannot listen on " + impl_->options.address + ":" + std::to_string(impl_->options.port) + ": " + ec.message();
  net::co_spawn(acceptor.get_executor(), impl_->acceptLoop(impl_), net::detached);
  return {};
}

void server::stop() {
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
  for (auto& weak : impl_->peers)
    if (auto p = weak.lock()) p->shutdownNow();
  impl_->peers.clear();
}

std::uint16_t server::port() const {
  beast::error_code ec;
  auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

bool server::tls() const { return impl_->tlsContext.has_value(); }

hub& server::routes() { return impl_->routes; }

}  // namespace relay
