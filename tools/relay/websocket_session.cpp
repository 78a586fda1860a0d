#include "relay/websocket_session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>

#include "relay/session_context.h"

namespace relay {

using namespace aliases;

websocketSession::websocketSession(const net::any_io_executor& ex, std::string address, const serverOptions& options,
                                   std::shared_ptr<queueBudget> budget, std::function<void(std::string_view)> log,
                                   relayMetrics& metrics)
    : options_(options),
      budget_(std::move(budget)),
      log_(std::move(log)),
      metrics_(metrics),
      address_(std::move(address)),
      watch_(options_.idleTimeout, clock::now()),
      wake_(ex),
      drained_(ex) {
  wake_.expires_at(clock::time_point::max());
  drained_.expires_at(clock::time_point::max());
}

websocketSession::~websocketSession() { dropQueue(); }

void websocketSession::close(std::uint16_t code, std::string_view reason) {
  if (closing_ || ended_) return;
  closing_ = true;
  metrics_.refused(code);
  enqueue({outgoing::kind::close, std::string(reason), code});
}

net::awaitable<void> websocketSession::waitDrained() {
  beast::error_code ignored;
  co_await drained_.async_wait(withEC(ignored));
}

void websocketSession::push(outgoing item) {
  if (closing_ || ended_) return;
  if (queuedBytes_ + item.cost() > options_.queueLimit) {
    // It does not read what it is sent: drop the backlog and close.
    log_("closing " + address_ + ": it does not keep up");
    dropQueue();
    closing_ = true;
    metrics_.refused(closeCode::kTooSlow);
    enqueue({outgoing::kind::close, "too slow", closeCode::kTooSlow});
    return;
  }
  enqueue(std::move(item));
}

void websocketSession::enqueue(outgoing item) {
  if (writerDone_) return;
  const bool wasEmpty = queuedBytes_ == 0;
  queuedBytes_ += item.cost();
  budget_->grew(item.cost(), wasEmpty);
  out_.push_back(std::move(item));
  wake_.cancel_one();
}

outgoing websocketSession::takeNext() {
  outgoing item = std::move(out_.front());
  out_.pop_front();
  queuedBytes_ -= item.cost();
  budget_->shrank(item.cost(), queuedBytes_ == 0);
  return item;
}

void websocketSession::dropQueue() {
  budget_->shrank(queuedBytes_, true);
  out_.clear();
  queuedBytes_ = 0;
}

void websocketSession::writerEnded() {
  writerDone_ = true;
  dropQueue();
}

void websocketSession::ending() {
  ended_ = true;
  wake_.cancel();
  drained_.cancel();
  budget_->wakeAll();
}

namespace {

template <class Next>  // plainStream or tlsStream
class session final : public websocketSession {
 public:
  session(Next stream, std::string address, std::shared_ptr<connectionCounts::place> place,
          const serverOptions& options, hub& routes, std::shared_ptr<queueBudget> budget,
          std::function<void(std::string_view)> log, relayMetrics& metrics)
      : websocketSession(stream.get_executor(), std::move(address), options, std::move(budget), std::move(log),
                         metrics),
        ws_(std::move(stream)),
        place_(std::move(place)),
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
  bool admitHost(bool returning) override {
    if (!place_ || !place_->registerHost(returning)) return false;
    admit();
    return true;
  }
  void admitViewer() override {
    if (place_) place_->attachViewer();
    admit();
  }

  void probe() override {
    if (ended_ || closing_ || probing_) return;
    probing_ = true;
    enqueue({outgoing::kind::ping, {}});
    net::co_spawn(ws_.get_executor(), checkProbe(self(), clock::now()), net::detached);
  }

  net::awaitable<void> run(request upgrade) {
    auto me = self();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = options_.helloTimeout;
    // Silence is told by keepAlive() instead: Beast's own idle timer, with
    // its pings off, runs from the opening and ignores pongs.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.auto_fragment(false);
    ws_.read_message_max(options_.helloLimit);
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { watch_.heard(clock::now()); });
    beast::error_code ec;
    co_await ws_.async_accept(upgrade, withEC(ec));
    if (ec) co_return;
    auto ex = ws_.get_executor();
    net::co_spawn(ex, writer(me), net::detached);
    net::co_spawn(ex, keepAlive(me), net::detached);
    net::co_spawn(ex, helloGuard(me), net::detached);
    co_await reader();
  }

 private:
  std::shared_ptr<session> self() { return std::static_pointer_cast<session>(shared_from_this()); }

  void admit() {
    admitted_ = true;
    ws_.read_message_max(options_.messageLimit);
  }

  net::awaitable<void> reader() {
    for (;;) {
      std::string data;
      beast::error_code ec;
      const bool kept = co_await readMessage(data, ec);
      if (ec == websocket::error::message_too_big) metrics_.refused(closeCode::kTooBig);
      if (ec) break;
      gotFirst_ = true;
      if (kept) routes_.received(*this, ws_.got_binary(), std::move(data));
      // Read no more while the peer this connection forwards to is behind,
      // or while the relay holds more than its budget and that peer's queue
      // is among the heaviest: the sender then waits on its own socket, as
      // if the far side were slow. A connection shut down meanwhile (it
      // wakes the waiters) stops waiting and finds its end on the next read.
      while (!ended_ && beast::get_lowest_layer(ws_).socket().is_open()) {
        link* other = routes_.partner(*this);
        if (!other) break;
        auto target = static_cast<websocketSession*>(other)->shared_from_this();
        if (target->ended()) break;
        if (target->queued() > options_.queueHigh) {
          watch_.pause();
          co_await target->waitDrained();
        } else if (budget_->holdsBack(target->queued())) {
          watch_.pause();
          co_await budget_->waitRelief();
        } else {
          break;
        }
      }
      if (watch_.paused()) watch_.resume(clock::now());
    }
    ending();
    routes_.gone(*this);
    // Its place is free now, not once the session's timers have let go of it.
    place_.reset();
    shutdownNow();
  }

  // Reads one message straight into `data`, the string that is queued for
  // the far side, a piece at a time: what it holds grows only with what has
  // arrived. (Read whole, Beast would size the string from the frame header,
  // before a byte of the message is there: a header announcing the largest
  // message, then a byte now and then, would cost that much at once.) An
  // accepted peer with no partner has nowhere to send a long message (a
  // host sends its answers and its quality level then): one that grows past
  // that limit is read to its end and dropped as it comes; false then.
  net::awaitable<bool> readMessage(std::string& data, beast::error_code& ec) {
    bool dropping = false;
    std::size_t dropped = 0;
    std::string kind;  // of a dropped message, for the trace
    do {
      auto buffer = net::dynamic_buffer(data);
      co_await ws_.async_read_some(buffer, options_.readPiece, withEC(ec));
      if (ec) co_return false;
      watch_.heard(clock::now());
      if (!dropping && admitted_ && data.size() > options_.unpairedLimit && !routes_.partner(*this)) {
        dropping = true;
        kind = ws_.got_binary() ? "binary tag " + std::to_string(static_cast<unsigned char>(data[0])) : "text";
      }
      if (dropping) {
        dropped += data.size();
        data.clear();
      }
    } while (!ws_.is_message_done());
    if (dropping && options_.trace)
      log_("<- " + kind + ", " + std::to_string(dropped) + " bytes, not kept: no viewer attached");
    co_return !dropping;
  }

  net::awaitable<void> writer([[maybe_unused]] std::shared_ptr<session> me) {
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
        case outgoing::kind::ping: co_await ws_.async_ping({}, withEC(ec)); break;
        case outgoing::kind::close:
          co_await ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(item.code), item.data),
                                   withEC(ec));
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
  void armStall(const std::shared_ptr<session>& me) {
    stall_.expires_after(options_.writeTimeout);
    stall_.async_wait([weak = std::weak_ptr<session>(me)](beast::error_code ec) {
      if (ec) return;
      if (auto p = weak.lock()) {
        p->log_("dropping " + p->address_ + ": a write did not finish in time");
        p->shutdownNow();
      }
    });
  }

  // Pings the peer now and then, and drops it once nothing at all, not
  // even a pong, has come for the idle time.
  net::awaitable<void> keepAlive([[maybe_unused]] std::shared_ptr<session> me) {
    net::steady_timer timer(ws_.get_executor());
    clock::time_point nextPing = clock::now() + options_.pingEvery;
    for (;;) {
      timer.expires_at(std::min(nextPing, watch_.deadline(clock::now())));
      beast::error_code ec;
      co_await timer.async_wait(withEC(ec));
      if (ended_ || closing_) co_return;
      const clock::time_point now = clock::now();
      if (watch_.silent(now)) {
        log_("dropping " + address_ + ": nothing heard from it, not even a pong");
        shutdownNow();
        co_return;
      }
      if (now >= nextPing) {
        enqueue({outgoing::kind::ping, {}});
        nextPing = now + options_.pingEvery;
      }
    }
  }

  net::awaitable<void> helloGuard([[maybe_unused]] std::shared_ptr<session> me) {
    net::steady_timer timer(ws_.get_executor());
    timer.expires_after(options_.helloTimeout);
    beast::error_code ec;
    co_await timer.async_wait(withEC(ec));
    if (!gotFirst_ && !ended_) close(closeCode::kNoHello, "no hello");
  }

  net::awaitable<void> checkProbe([[maybe_unused]] std::shared_ptr<session> me, clock::time_point start) {
    net::steady_timer timer(ws_.get_executor());
    timer.expires_after(options_.probeTimeout);
    beast::error_code ec;
    co_await timer.async_wait(withEC(ec));
    probing_ = false;
    // While paused, what the peer sent waits unread: it is not silent.
    if (ended_ || watch_.paused() || watch_.heardSince(start)) co_return;
    log_("dropping " + address_ + ": no answer to a ping");
    shutdownNow();
  }

  websocket::stream<Next> ws_;
  std::shared_ptr<connectionCounts::place> place_;  // its share of the connection counts
  hub& routes_;
  net::steady_timer stall_;
  bool gotFirst_ = false;
  bool admitted_ = false;  // may send long messages
};

template <class Next>
net::awaitable<void> runOn(Next stream, request upgrade, std::string address,
                           std::shared_ptr<connectionCounts::place> place, std::shared_ptr<sessionContext> context) {
  auto s = std::make_shared<session<Next>>(std::move(stream), std::move(address), std::move(place), context->options,
                                           context->routes, context->budget, context->log, context->metrics);
  context->keep(s);
  co_await s->run(std::move(upgrade));
  context->finished();
}

}  // namespace

net::awaitable<void> runWebSocket(plainStream stream, request upgrade, std::string address,
                                  std::shared_ptr<connectionCounts::place> place,
                                  std::shared_ptr<sessionContext> context) {
  return runOn(std::move(stream), std::move(upgrade), std::move(address), std::move(place), std::move(context));
}

net::awaitable<void> runWebSocket(tlsStream stream, request upgrade, std::string address,
                                  std::shared_ptr<connectionCounts::place> place,
                                  std::shared_ptr<sessionContext> context) {
  return runOn(std::move(stream), std::move(upgrade), std::move(address), std::move(place), std::move(context));
}

}  // namespace relay
