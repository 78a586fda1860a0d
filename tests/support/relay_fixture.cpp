/*
 * Runs a WebSocket relay, plain or over TLS, and an HTTP CONNECT proxy, each on its own io_context
 * thread. The relay starts a serve coroutine for each accepted connection. Its handshake makes
 * that connection current and resets the recorded request, messages, pongs and close state, and
 * its read loop queues the host's messages under the mutex and wakes waiters through the condition
 * variable. Test-side methods wait on that variable with limits stretched by patient, or they hand
 * socket work to the io thread through onCurrent or runOn and block until it ends.
 */
#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange

#include "support/relay_fixture.h"

#include "support/patience.h"

#include <boost/asio.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace testing_support {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Makes a co_await put its error in ec instead of throwing, so each coroutine can test ec and end
// quietly.
inline auto withEC(beast::error_code& ec) { return net::redirect_error(net::use_awaitable, ec); }

// Runs f on the io thread and blocks until it returns. It must not be called from that thread,
// because it would then wait for a lambda the thread has not yet run. f must return a value, since
// set_value is passed its result.
template <class F>
auto runOn(net::io_context& ioc, F f) {
  std::promise<decltype(f())> done;
  auto result = done.get_future();
  net::post(ioc, [&] { done.set_value(f()); });
  return result.get();
}

// A TCP socket read through a large buffer: the host's small frames then
// cost the relay one system call per many frames rather than two each, so
// the relay keeps up with a host writing as fast as it can.
class bufferedSocket {
 public:
  using executor_type = tcp::socket::executor_type;
  using next_layer_type = tcp::socket;
  using lowest_layer_type = tcp::socket::lowest_layer_type;

  explicit bufferedSocket(tcp::socket socket) : socket_(std::move(socket)) {}
  bufferedSocket(const bufferedSocket&) = delete;
  bufferedSocket& operator=(const bufferedSocket&) = delete;

  executor_type get_executor() { return socket_.get_executor(); }
  next_layer_type& next_layer() { return socket_; }
  lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    // Bytes left over from an earlier large read are served first. The handler is posted rather
    // than called here, so it never runs inside the call that started the read.
    if (buffer_.size() > 0) {
      std::size_t n = net::buffer_copy(buffers, buffer_.data());
      buffer_.consume(n);
      net::post(socket_.get_executor(),
                beast::bind_front_handler(std::forward<Handler>(handler), beast::error_code{}, n));
      return;
    }
    // A caller buffer at least readSize long is read into directly, with no copy.
    if (net::buffer_size(buffers) >= readSize) {
      socket_.async_read_some(buffers, std::forward<Handler>(handler));
      return;
    }
    // Otherwise up to 64 KiB are read into buffer_ and as much as fits is handed over, so ten
    // small frames that arrive together cost one system call and the later reads come out of
    // buffer_. The lambda captures this, so the object must outlive the read.
    socket_.async_read_some(buffer_.prepare(readSize), [this, buffers, handler = std::forward<Handler>(handler)](
                                                           beast::error_code ec, std::size_t got) mutable {
      buffer_.commit(got);
      std::size_t n = net::buffer_copy(buffers, buffer_.data());
      buffer_.consume(n);
      std::move(handler)(ec, n);
    });
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    socket_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  static constexpr std::size_t readSize = 64 * 1024;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

// Beast finds these two overloads by argument-dependent lookup when it closes a websocket::stream
// over bufferedSocket; both tear down the TCP socket underneath and bypass buffer_.
template <class Handler>
void async_teardown(beast::role_type role, bufferedSocket& socket, Handler&& handler) {
  websocket::async_teardown(role, socket.next_layer(), std::forward<Handler>(handler));
}

inline void teardown(beast::role_type role, bufferedSocket& socket, beast::error_code& ec) {
  websocket::teardown(role, socket.next_layer(), ec);
}

}  // namespace

struct relayFixture::impl {
  using plainWS = websocket::stream<bufferedSocket>;
  using tlsWS = websocket::stream<ssl::stream<tcp::socket>>;

  // One accepted host connection; lives on the fixture's thread.
  struct connection {
    // serve sets exactly one of plain and tls, depending on whether the fixture has a TLS context.
    std::unique_ptr<plainWS> plain;
    std::unique_ptr<tlsWS> tls;
    // These are this connection's own ended and hostClose, kept even after a newer connection
    // takes over; readLoop copies them into the impl fields only while this connection is current.
    bool ended = false;
    std::optional<int> hostClose;

    template <class F>
    auto with(F f) {
      return plain ? f(*plain) : f(*tls);
    }
    tcp::socket& socket() { return plain ? plain->next_layer().next_layer() : tls->next_layer().next_layer(); }
  };

  net::io_context ioc;
  // Keeps ioc.run from returning while no operation is pending; the destructor resets it so the
  // thread can finish.
  net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(ioc);
  std::optional<ssl::context> tlsContext;
  tcp::acceptor acceptor{ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
  // port is initialised from acceptor, which is why acceptor is declared before it; the acceptor
  // was bound to port 0, so the system chose the port.
  std::uint16_t port = acceptor.local_endpoint().port();

  mutable std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<connection> current;  // fixture thread only
  int accepted = 0;
  int claimed = 0;  // handshakes the test has taken with accept()
  std::string request;
  std::deque<relayMessage> messages;
  std::deque<std::string> pongs;
  bool ended = false;
  std::optional<int> hostClose;
  std::atomic<int> readBudget{-1};  // messages still to read; -1: no limit

  std::thread thread;

  // Without pki the relay speaks plain WebSocket; with it, the PEM certificate chain and key are
  // loaded into a TLS server context.
  explicit impl(const testPKI* pki) {
    if (pki) {
      tlsContext.emplace(ssl::context::tls_server);
      tlsContext->use_certificate_chain(net::buffer(pki->certPem));
      tlsContext->use_private_key(net::buffer(pki->keyPem), ssl::context::pem);
    }
    net::co_spawn(ioc, acceptLoop(), net::detached);
    thread = std::thread([this] { ioc.run(); });
  }

  ~impl() {
    // The acceptor and the sockets are used on the io thread, so shutdown is posted there. Closing
    // them ends the accept loop and the current read loop, resetting work lets run return once
    // nothing is left, and join waits for that.
    net::post(ioc, [this] {
      beast::error_code ignored;
      acceptor.close(ignored);
      if (current) current->socket().close(ignored);
      work.reset();
    });
    thread.join();
  }

  void notify() { cv.notify_all(); }

  net::awaitable<void> acceptLoop() {
    for (;;) {
      beast::error_code ec;
      // An error, such as the acceptor being closed by the destructor, ends the loop; each
      // connection is served at the same time by its own coroutine.
      tcp::socket socket = co_await acceptor.async_accept(withEC(ec));
      if (ec) co_return;
      net::co_spawn(ioc, serve(std::move(socket)), net::detached);
    }
  }

  template <class WS>
  net::awaitable<bool> handshake(WS& ws, std::shared_ptr<connection> conn) {
    beast::error_code ec;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    // The upgrade request is read here instead of inside async_accept, so that its text can be
    // kept for handshakeRequest.
    co_await http::async_read(ws.next_layer(), buffer, req, withEC(ec));
    if (ec) co_return false;
    std::ostringstream text;
    text << req.base();
    ws.read_message_max(0);  // no limit: the host's frames are checked by the tests
    // The callback holds a raw pointer because the stream that stores it belongs to the
    // connection, and a shared_ptr would keep the connection alive through its own stream. Pongs
    // from a connection that is no longer current are ignored.
    ws.control_callback([this, raw = conn.get()](websocket::frame_type kind, beast::string_view payload) {
      std::lock_guard lock(mu);
      if (current.get() != raw) return;
      if (kind == websocket::frame_type::pong) pongs.emplace_back(payload);
      notify();
    });
    co_await ws.async_accept(req, withEC(ec));
    if (ec) co_return false;
    {
      std::lock_guard lock(mu);
      // Closing the previous connection's socket ends its read loop, so only the newest handshaken
      // connection feeds the queues.
      if (current) current->socket().close(ec);
      current = conn;
      // Going back to no limit keeps a pause set on the old connection from carrying over.
      readBudget = -1;
      ++accepted;
      request = text.str();
      messages.clear();
      pongs.clear();
      ended = false;
      hostClose.reset();
    }
    notify();
    co_return true;
  }

  template <class WS>
  net::awaitable<void> readLoop(WS& ws, std::shared_ptr<connection> conn) {
    beast::flat_buffer buffer;
    net::steady_timer idle(ioc);
    for (;;) {
      beast::error_code ec;
      // While the budget is spent nothing is read, so the host's writes back up into the TCP
      // buffers. The loop checks every 10 ms and stops waiting once this connection ends or its
      // socket closes, for example when a newer handshake closes it.
      while (readBudget == 0 && !conn->ended && beast::get_lowest_layer(ws).is_open()) {
        idle.expires_after(10ms);
        co_await idle.async_wait(withEC(ec));
      }
      co_await ws.async_read(buffer, withEC(ec));
      std::lock_guard lock(mu);
      bool isCurrent = current == conn;
      if (ec) {
        conn->ended = true;
        // Only websocket::error::closed means the host sent a close frame, and only then is its
        // code kept; any other error ends the connection without a code.
        if (ec == websocket::error::closed) conn->hostClose = ws.reason().code;
        if (isCurrent) {
          ended = true;
          if (conn->hostClose) hostClose = conn->hostClose;
        }
        notify();
        co_return;
      }
      // Messages of a connection that is no longer current are read and dropped, but the budget
      // counts every message read.
      if (isCurrent) messages.push_back({ws.got_binary(), beast::buffers_to_string(buffer.data())});
      if (readBudget > 0) --readBudget;
      buffer.consume(buffer.size());
      notify();
    }
  }

  net::awaitable<void> serve(tcp::socket socket) {
    auto conn = std::make_shared<connection>();
    // With TLS the TLS handshake comes first. A failure there or in the upgrade ends the
    // coroutine, and conn, held by its frame, is freed with it.
    if (tlsContext) {
      conn->tls = std::make_unique<tlsWS>(std::move(socket), *tlsContext);
      beast::error_code ec;
      co_await conn->tls->next_layer().async_handshake(ssl::stream_base::server, withEC(ec));
      if (ec) co_return;
      if (!co_await handshake(*conn->tls, conn)) co_return;
      co_await readLoop(*conn->tls, conn);
    } else {
      conn->plain = std::make_unique<plainWS>(std::move(socket));
      if (!co_await handshake(*conn->plain, conn)) co_return;
      co_await readLoop(*conn->plain, conn);
    }
  }

  // Runs an asynchronous operation on the current connection and waits.
  template <class Op>
  bool onCurrent(Op op) {
    // op and done are captured by reference. This holds because the call blocks in result.get()
    // until the coroutine sets done. Like runOn, it must not be called from the io thread.
    std::promise<bool> done;
    auto result = done.get_future();
    net::post(ioc, [&] {
      std::shared_ptr<connection> conn;
      {
        std::lock_guard lock(mu);
        conn = current;
      }
      // With no handshaken connection nothing is sent and the result is false.
      if (!conn) {
        done.set_value(false);
        return;
      }
      net::co_spawn(
          ioc,
          [conn, &op, &done]() -> net::awaitable<void> {
            beast::error_code ec;
            if (conn->plain) {
              co_await op(*conn->plain, ec);
            } else {
              co_await op(*conn->tls, ec);
            }
            done.set_value(!ec);
          },
          net::detached);
    });
    return result.get();
  }
};

relayFixture::relayFixture() : impl_(std::make_unique<impl>(nullptr)) {}
relayFixture::relayFixture(const testPKI& pki) : impl_(std::make_unique<impl>(&pki)) {}
relayFixture::~relayFixture() = default;

std::uint16_t relayFixture::port() const { return impl_->port; }

std::string relayFixture::url(const std::string& host) const {
  // The scheme depends on whether a TLS context exists; host only names the server in the URL, and
  // the fixture always listens on 127.0.0.1.
  return std::string(impl_->tlsContext ? "wss://" : "ws://") + host + ":" + std::to_string(impl_->port) + "/ws";
}

bool relayFixture::accept(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mu);
  // Waits for a handshake the test has not taken yet. claimed jumps to accepted, so several
  // handshakes since the last call count as one: accepted 3 with claimed 1 returns true at once
  // and leaves claimed at 3.
  if (!impl_->cv.wait_for(lock, patient(limit), [&] { return impl_->accepted > impl_->claimed; })) return false;
  impl_->claimed = impl_->accepted;
  return true;
}

int relayFixture::accepted() const {
  std::lock_guard lock(impl_->mu);
  return impl_->accepted;
}

std::string relayFixture::handshakeRequest() const {
  std::lock_guard lock(impl_->mu);
  return impl_->request;
}

awaited<relayMessage> relayFixture::next(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mu);
  // Messages come out in the order the host sent them on the current connection; a new handshake
  // clears any that were not taken.
  if (!impl_->cv.wait_for(lock, patient(limit), [&] { return !impl_->messages.empty(); })) return std::nullopt;
  relayMessage m = std::move(impl_->messages.front());
  impl_->messages.pop_front();
  return m;
}

awaited<relayMessage> relayFixture::nextBinary(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + patient(limit);
  // Text messages found on the way are taken off the queue and lost; the search ends at the first
  // binary message or when the time is used up.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return std::nullopt;
    awaited<relayMessage> m = next(left);
    if (!m || m->binary) return m;
  }
}

std::optional<std::string> relayFixture::nextPong(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mu);
  if (!impl_->cv.wait_for(lock, patient(limit), [&] { return !impl_->pongs.empty(); })) return std::nullopt;
  std::string p = std::move(impl_->pongs.front());
  impl_->pongs.pop_front();
  return p;
}

bool relayFixture::waitEnded(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mu);
  // ended describes the current connection, and each new handshake resets it.
  return impl_->cv.wait_for(lock, patient(limit), [&] { return impl_->ended; });
}

std::optional<int> relayFixture::hostCloseCode() const {
  std::lock_guard lock(impl_->mu);
  return impl_->hostClose;
}

bool relayFixture::sendText(const std::string& text) {
  return impl_->onCurrent([&](auto& ws, beast::error_code& ec) -> net::awaitable<void> {
    // Sets the stream's mode for this write; sendBinaries sets its own mode, so each send picks
    // its own.
    ws.text(true);
    co_await ws.async_write(net::buffer(text), withEC(ec));
  });
}

// A span over the one string, with no copy.
bool relayFixture::sendBinary(const std::string& data) { return sendBinaries({&data, 1}); }

bool relayFixture::sendBinaries(std::span<const std::string> messages) {
  // All messages go out in order from one coroutine; the first failed write ends it and makes the
  // result false.
  return impl_->onCurrent([&](auto& ws, beast::error_code& ec) -> net::awaitable<void> {
    ws.binary(true);
    for (const std::string& data : messages) {
      co_await ws.async_write(net::buffer(data), withEC(ec));
      if (ec) co_return;
    }
  });
}

bool relayFixture::ping(const std::string& payload) {
  return impl_->onCurrent([&](auto& ws, beast::error_code& ec) -> net::awaitable<void> {
    co_await ws.async_ping(websocket::ping_data(payload.c_str()), withEC(ec));
  });
}

bool relayFixture::close(int code) {
  bool ok = impl_->onCurrent([&](auto& ws, beast::error_code& ec) -> net::awaitable<void> {
    // async_close sends the close frame with this code and completes once the host's answering
    // close frame has been read; the code that frame carries is then recorded.
    co_await ws.async_close(websocket::close_reason(static_cast<std::uint16_t>(code)), withEC(ec));
    if (!ec) {
      std::lock_guard lock(impl_->mu);
      impl_->hostClose = ws.reason().code;
    }
  });
  // The read loop sees the host's answer and records its code.
  waitEnded(2s);
  // The result of the wait is not used; ok reports only the close exchange.
  return ok;
}

void relayFixture::drop() {
  // The socket is closed on the io thread, where it is used, and the host sees the connection end
  // with no close frame; the 0 only gives runOn a value to hand back.
  runOn(impl_->ioc, [this] {
    std::lock_guard lock(impl_->mu);
    beast::error_code ignored;
    if (impl_->current) impl_->current->socket().close(ignored);
    return 0;
  });
}

// The read loop reads `more` further messages and then stops until a new handshake resets the
// budget; -1 reads without limit.
void relayFixture::pauseReading(int more) { impl_->readBudget = more; }

struct proxyFixture::impl {
  net::io_context ioc;
  net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(ioc);
  tcp::acceptor acceptor{ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
  std::uint16_t port = acceptor.local_endpoint().port();
  mutable std::mutex mu;
  std::vector<std::string> requests;
  // Every client and upstream socket is kept here so the destructor can close them.
  std::vector<std::shared_ptr<tcp::socket>> sockets;  // fixture thread only
  std::thread thread;

  impl() {
    net::co_spawn(ioc, acceptLoop(), net::detached);
    thread = std::thread([this] { ioc.run(); });
  }
  ~impl() {
    net::post(ioc, [this] {
      beast::error_code ignored;
      acceptor.close(ignored);
      for (auto& s : sockets) s->close(ignored);
      work.reset();
    });
    thread.join();
  }

  net::awaitable<void> acceptLoop() {
    for (;;) {
      beast::error_code ec;
      auto client = std::make_shared<tcp::socket>(co_await acceptor.async_accept(withEC(ec)));
      if (ec) co_return;
      sockets.push_back(client);
      net::co_spawn(ioc, serve(client), net::detached);
    }
  }

  // Copies one direction through a 16 KiB buffer. When either side ends or fails, both sockets
  // close, which also ends the pipe running the other way.
  static net::awaitable<void> pipe(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
    char buffer[16384];
    for (;;) {
      beast::error_code ec;
      std::size_t n = co_await from->async_read_some(net::buffer(buffer), withEC(ec));
      if (ec) break;
      co_await net::async_write(*to, net::buffer(buffer, n), withEC(ec));
      if (ec) break;
    }
    beast::error_code ignored;
    from->close(ignored);
    to->close(ignored);
  }

  net::awaitable<void> serve(std::shared_ptr<tcp::socket> client) {
    beast::error_code ec;
    std::string head;
    // The head, up to its empty line, is recorded as a request whether or not it is a CONNECT.
    co_await net::async_read_until(*client, net::dynamic_buffer(head), "\r\n\r\n", withEC(ec));
    if (ec) co_return;
    {
      std::lock_guard lock(mu);
      requests.push_back(head);
    }
    // "CONNECT host:port HTTP/1.1"
    std::istringstream line(head);
    std::string method, target;
    line >> method >> target;
    // rfind takes the last colon, so an IPv6 literal keeps its own colons: "[::1]:443" gives the
    // port "443" and, once the brackets are stripped, the host "::1".
    size_t colon = target.rfind(':');
    // Any other method, or a target without a port, gets no answer, and the client socket stays
    // open until the fixture ends.
    if (method != "CONNECT" || colon == std::string::npos) co_return;
    std::string host = target.substr(0, colon);
    if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
    auto upstream = std::make_shared<tcp::socket>(ioc);
    sockets.push_back(upstream);
    tcp::resolver resolver(ioc);
    auto endpoints = co_await resolver.async_resolve(host, target.substr(colon + 1), withEC(ec));
    if (!ec) co_await net::async_connect(*upstream, endpoints, withEC(ec));
    // A failure to resolve or to connect is answered with 502. answer[9] is the first digit of the
    // status, right after "HTTP/1.1 ", so only the 200 answer goes on to piping.
    std::string answer = ec ? "HTTP/1.1 502 Bad Gateway\r\n\r\n" : "HTTP/1.1 200 Connection established\r\n\r\n";
    co_await net::async_write(*client, net::buffer(answer), withEC(ec));
    if (ec || answer[9] != '2') co_return;
    net::co_spawn(ioc, pipe(client, upstream), net::detached);
    net::co_spawn(ioc, pipe(upstream, client), net::detached);
  }
};

proxyFixture::proxyFixture() : impl_(std::make_unique<impl>()) {}
proxyFixture::~proxyFixture() = default;
std::uint16_t proxyFixture::port() const { return impl_->port; }
std::vector<std::string> proxyFixture::requests() const {
  // A copy taken under the lock, because the io thread may be adding a request at the same time.
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

}  // namespace testing_support
