// The one translation unit that includes Boost.Beast: the relay's
// WebSocket client over plain TCP or TLS, optionally through an HTTP proxy.
//
// Each connection owns an io_context run by one thread of its own; every
// operation on the stream happens there, so Beast sees at most one read and
// one write in flight. read() and write() are called from other threads,
// hand their work over and wait for the outcome.
#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange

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

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/clean_text.h"
#include "net/metered_socket.h"
#include "net/proxy.h"
#include "net/tls_trust.h"
#include "net/ws_client.h"
#include "net/ws_teardown.h"
#include "net/ws_url.h"
#include "proto/close_codes.h"

namespace host {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using clock = std::chrono::steady_clock;

inline auto withEC(beast::error_code& ec) { return net::redirect_error(net::use_awaitable, ec); }

// Completion of every coroutine the client starts: an exception that ended
// one goes on to the connection thread's run loop, which ends the
// connection with an error and answers every waiter.
inline void rethrowToRunLoop(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}

// A read buffer grown beyond this by a large message is given back after it.
constexpr std::size_t keptReadBuffer = 1 << 20;
// Read ahead of the reader while fewer bytes than this wait for it; each
// message counts a little more than its payload, so that a stream of
// empty ones is bounded too.
constexpr std::size_t queuedBytesKept = 256 << 10;
constexpr std::size_t queuedMessageCost = 64;

// The longest close reason the protocol allows (a control frame's 125
// bytes less the status code).
constexpr std::size_t closeReasonLimit = 123;

// The certificates the relay sent, DER, its own first.
std::vector<std::string> peerChain(X509_STORE_CTX* store) {
  std::vector<std::string> chain;
  auto add = [&](X509* cert) {
    int n = i2d_X509(cert, nullptr);
    if (n <= 0) return;
    std::string der(static_cast<size_t>(n), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_X509(cert, &out) == n) chain.push_back(std::move(der));
  };
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (leaf) add(leaf);
  STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store);
  for (int i = 0; sent && i < sk_X509_num(sent); ++i) {
    X509* cert = sk_X509_value(sent, i);
    if (!leaf || X509_cmp(cert, leaf) != 0) add(cert);
  }
  return chain;
}

bool isAddress(const std::string& host) {
  ASN1_OCTET_STRING* ip = a2i_IPADDRESS(host.c_str());
  ASN1_OCTET_STRING_free(ip);
  return ip != nullptr;
}

std::string hostPort(const wsURL& url) {
  bool v6 = url.host.find(':') != std::string::npos;
  return (v6 ? "[" + url.host + "]" : url.host) + ":" + url.port;
}

template <bool Secure>
class client final : public wsConn {
  using tlsStream = ssl::stream<meteredSocket>;
  using stream = websocket::stream<std::conditional_t<Secure, tlsStream, meteredSocket>>;

 public:
  client(const wsSettings& settings, ssl::context* tls) : settings_(settings), ws_(makeStream(tls)) {
    // OpenSSL handles the TLS; whether the relay's chain is trusted is
    // decided by checkServerChain in place of OpenSSL's own verification.
    if (tls) SSL_CTX_set_cert_verify_callback(tls->native_handle(), &client::verifyChain, this);
    thread_ = std::thread([this] { runLoop(); });
  }

  ~client() override {
    net::post(ioc_, [this] { fail("use of closed network connection"); });
    work_.reset();
    thread_.join();
  }

  error dial(const wsURL& url, const std::optional<proxyConfig>& proxy) {
    std::promise<error> done;
    auto result = done.get_future();
    net::post(ioc_, [this, url, proxy, &done] {
      pendingDial_ = &done;
      net::co_spawn(ioc_, doDial(url, proxy), rethrowToRunLoop);
    });
    return result.get();
  }

  readResult read() override {
    std::unique_lock lock(queueMu_);
    queueCv_.wait(lock, [this] { return !queue_.empty(); });
    if (queue_.front().err) return queue_.front();  // stays: reading has ended
    readResult next = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= next.data.size() + queuedMessageCost;
    lock.unlock();
    net::post(ioc_, [this] { resume_.cancel(); });
    return next;
  }

  error send(messageKind kind, std::string_view data) override {
    std::lock_guard one(sendMu_);  // one write in flight
    sending_ = true;
    struct done_sending {
      std::atomic<bool>& flag;
      ~done_sending() { flag = false; }
    } clear{sending_};
    std::promise<error> done;
    auto result = done.get_future();
    net::post(ioc_, [this, kind, data, &done] {
      pendingWrite_ = &done;
      startWrite(kind, data);
    });
    return result.get();
  }

  bool sending() const override { return sending_; }

  void close() override {
    net::post(ioc_, [this] { fail("use of closed network connection"); });
  }

 private:
  stream makeStream(ssl::context* tls) {
    if constexpr (Secure) {
      return stream(meteredSocket::init{ioc_, meter_, settings_.closeTimeout}, *tls);
    } else {
      return stream(meteredSocket::init{ioc_, meter_, settings_.closeTimeout});
    }
  }

  meteredSocket& metered() {
    if constexpr (Secure) {
      return ws_.next_layer().next_layer();
    } else {
      return ws_.next_layer();
    }
  }

  tcp::socket& socket() { return metered().next_layer(); }

  void runLoop() {
    for (;;) {
      try {
        ioc_.run();
        return;
      } catch (const std::exception& e) {
        recover(std::string("internal error: ") + e.what());
      } catch (...) {
        recover("internal error");
      }
    }
  }

  // After an exception left a handler or a coroutine: the connection ends,
  // the operations still alive run to their ends and answer their own
  // waiters, and the waiters of the one that threw get the error here.
  void recover(std::string what) {
    fail(std::move(what));
    for (;;) {
      try {
        if (ioc_.poll() == 0) break;
      } catch (...) {
        // another one failing the same way; the connection is ended already
      }
    }
    settle(pendingDial_, error{failure_});
    settle(pendingWrite_, error{failure_});
    if (pumping_) {
      pumping_ = false;
      push({error{failure_}, messageKind::text, {}});
    }
  }

  // Answers a waiter once; a waiter already answered is left alone.
  static void settle(std::promise<error>*& waiter, error err) {
    if (std::promise<error>* w = std::exchange(waiter, nullptr)) w->set_value(std::move(err));
  }

  // OpenSSL's verification callback, on the connection thread during the
  // handshake; no exception may cross into OpenSSL.
  static int verifyChain(X509_STORE_CTX* store, void* self) {
    auto* c = static_cast<client*>(self);
    try {
      if (error err = checkServerChain(peerChain(store), c->serverHost_)) {
        c->verifyFailure_ = err.message;
      } else {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
      }
    } catch (const std::exception& e) {
      c->verifyFailure_ = std::string("internal error: ") + e.what();
    } catch (...) {
      c->verifyFailure_ = "internal error";
    }
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }

  // Ends the connection for good; the first reason is the one reported.
  void fail(std::string reason) {
    if (failure_.empty()) failure_ = std::move(reason);
    closed_ = true;
    beast::error_code ignored;
    resolver_.cancel();
    socket().close(ignored);
    dialTimer_.cancel();
    readTimer_.cancel();
    pongTimer_.cancel();
    writeTimer_.cancel();
    resume_.cancel();
  }

  std::string explain(const char* what, const beast::error_code& ec) {
    if (!failure_.empty()) return failure_;
    if (ec == websocket::error::closed) {
      auto reason = ws_.reason();
      std::string text = "websocket: close " + std::to_string(reason.code);
      if (!reason.reason.empty())
        text += " " + cleanText({reason.reason.data(), reason.reason.size()}, closeReasonLimit);
      return text;
    }
    if (ec == websocket::error::message_too_big)
      return "websocket: close " + std::to_string(proto::closeCodes::kTooBig) + " (message too big)";
    return std::string(what) + ": " + ec.message();
  }

  void push(readResult r) {
    {
      std::lock_guard lock(queueMu_);
      queuedBytes_ += r.data.size() + queuedMessageCost;
      queue_.push_back(std::move(r));
    }
    queueCv_.notify_all();
  }

  bool queueFull() {
    std::lock_guard lock(queueMu_);
    return queuedBytes_ >= queuedBytesKept;
  }

  // The dial's deadline: when it passes, the step under way is cut off and
  // the dial fails as timed out.
  void armDialTimer() {
    dialing_ = true;
    dialTimedOut_ = false;
    dialTimer_.expires_after(settings_.handshakeTimeout);
    dialTimer_.async_wait([this](beast::error_code e) {
      if (e || closed_ || !dialing_) return;
      dialTimedOut_ = true;
      beast::error_code ignored;
      resolver_.cancel();
      socket().close(ignored);
    });
  }

  // Why a step of the dial failed, or nothing when it went through.
  std::optional<std::string> stepFailed(const char* step, const beast::error_code& ec) const {
    if (dialTimedOut_) return std::string("dial: i/o timeout");
    if (ec) return std::string(step) + ": " + ec.message();
    return std::nullopt;
  }

  // Every way a dial ends goes through here: the waiter learns the outcome,
  // and a failure ends the connection with its reason.
  net::awaitable<void> doDial(wsURL url, std::optional<proxyConfig> proxy) {
    armDialTimer();
    std::optional<std::string> failure = co_await dialSteps(url, proxy);
    dialing_ = false;
    dialTimer_.cancel();
    if (failure) {
      fail(*failure);
      settle(pendingDial_, error{*failure});
      co_return;
    }
    startReading();
    settle(pendingDial_, error{});
  }

  // Connects, passes the proxy and TLS and upgrades to a WebSocket; the
  // reason of the first step that fails, or nothing.
  net::awaitable<std::optional<std::string>> dialSteps(const wsURL& url, const std::optional<proxyConfig>& proxy) {
    beast::error_code ec;
    std::string host = proxy ? proxy->host : url.host;
    std::string port = proxy ? proxy->port : url.port;
    auto endpoints = co_await resolver_.async_resolve(host, port, withEC(ec));
    if (auto failed = stepFailed("dial", ec)) co_return failed;
    co_await net::async_connect(socket(), endpoints, withEC(ec));
    if (auto failed = stepFailed("dial", ec)) co_return failed;
    beast::error_code ignored;
    socket().set_option(tcp::no_delay(true), ignored);

    if (proxy) {
      if (auto failed = co_await throughProxy(url, *proxy)) co_return failed;
    }
    if constexpr (Secure) {
      if (auto failed = co_await startTLS(url)) co_return failed;
    }

    ws_.set_option(
        websocket::stream_base::decorator([](websocket::request_type& req) { req.erase(http::field::user_agent); }));
    co_await ws_.async_handshake(url.hostHeader, url.target, withEC(ec));
    co_return stepFailed("websocket", ec);
  }

  // Asks the proxy for a tunnel to the relay.
  net::awaitable<std::optional<std::string>> throughProxy(const wsURL& url, const proxyConfig& proxy) {
    beast::error_code ec;
    http::request<http::empty_body> req{http::verb::connect, hostPort(url), 11};
    req.set(http::field::host, hostPort(url));
    if (!proxy.authorization.empty()) req.set(http::field::proxy_authorization, proxy.authorization);
    co_await http::async_write(metered(), req, withEC(ec));
    if (auto failed = stepFailed("proxy", ec)) co_return failed;
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // the answer to CONNECT has no body
    co_await http::async_read(metered(), buffer, parser, withEC(ec));
    if (auto failed = stepFailed("proxy", ec)) co_return failed;
    if (parser.get().result_int() != 200)
      co_return "proxy: " + std::to_string(parser.get().result_int()) + " " + std::string(parser.get().reason());
    co_return std::nullopt;
  }

  // The TLS handshake, with the relay's chain judged by checkServerChain.
  net::awaitable<std::optional<std::string>> startTLS(const wsURL& url) {
    serverHost_ = url.host;
    // A host name goes to the relay (SNI); an address never does.
    if (!isAddress(url.host) && SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), url.host.c_str()) != 1)
      co_return "tls: cannot send the server name";
    beast::error_code ec;
    co_await ws_.next_layer().async_handshake(ssl::stream_base::client, withEC(ec));
    if (!verifyFailure_.empty() && !dialTimedOut_) co_return "tls: certificate verify failed: " + verifyFailure_;
    co_return stepFailed("tls", ec);
  }

  // After the upgrade: the read deadline starts, pings move it, and the
  // read pump and the two watchdogs run.
  void startReading() {
    ws_.read_message_max(settings_.readLimit);
    ws_.auto_fragment(true);
    ws_.write_buffer_bytes(4096);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::ping) return;
      // Only pings move the read deadline.
      readTimer_.expires_after(settings_.readTimeout);
      pingAt_ = clock::now();
      pongTimer_.expires_after(settings_.pongTimeout);
    });
    readTimer_.expires_after(settings_.readTimeout);
    pumping_ = true;
    net::co_spawn(ioc_, readPump(), rethrowToRunLoop);
    net::co_spawn(ioc_, watchRead(), rethrowToRunLoop);
    net::co_spawn(ioc_, watchPong(), rethrowToRunLoop);
  }

  net::awaitable<void> readPump() {
    beast::flat_buffer buffer;
    for (;;) {
      // Messages wait for the reader up to queuedBytesKept bytes (at least
      // one message), so that the next read overlaps the reader's work;
      // beyond that the next read stays pending so pings are answered.
      while (!closed_ && queueFull()) {
        beast::error_code ignored;
        resume_.expires_at(clock::time_point::max());
        co_await resume_.async_wait(withEC(ignored));
      }
      beast::error_code ec;
      if (closed_) {
        pumping_ = false;
        push({error{failure_}, messageKind::text, {}});
        co_return;
      }
      co_await ws_.async_read(buffer, withEC(ec));
      if (ec) {
        std::string text = explain("read", ec);
        fail(text);
        pumping_ = false;
        push({error{text}, messageKind::text, {}});
        co_return;
      }
      push({error{}, ws_.got_binary() ? messageKind::binary : messageKind::text,
            beast::buffers_to_string(buffer.data())});
      buffer.consume(buffer.size());
      if (buffer.capacity() > keptReadBuffer) buffer.shrink_to_fit();
    }
  }

  net::awaitable<void> watchRead() {
    for (;;) {
      beast::error_code ignored;
      co_await readTimer_.async_wait(withEC(ignored));
      if (closed_) co_return;
      if (readTimer_.expiry() <= clock::now()) {
        fail("read: i/o timeout");
        co_return;
      }
    }
  }

  net::awaitable<void> watchPong() {
    pongTimer_.expires_at(clock::time_point::max());
    for (;;) {
      beast::error_code ignored;
      co_await pongTimer_.async_wait(withEC(ignored));
      if (closed_) co_return;
      if (pongTimer_.expiry() > clock::now()) continue;
      // The pong goes out right after the ping or after the frame being
      // written; if nothing reached the socket since the ping, it is stuck.
      if (meter_.inFlight > 0 && meter_.lastDone < pingAt_) {
        fail("pong: i/o timeout");
        co_return;
      }
      pongTimer_.expires_at(clock::time_point::max());
    }
  }

  // Runs on the connection's thread; an exception goes to the run loop
  // like one from a coroutine.
  void startWrite(messageKind kind, std::string_view data) {
    if (closed_) {
      settle(pendingWrite_, error{failure_});
      return;
    }
    ws_.binary(kind == messageKind::binary);
    std::uint64_t generation = ++writeGeneration_;
    writeTimer_.expires_after(settings_.writeTimeout);
    writeTimer_.async_wait([this, generation](beast::error_code e) {
      if (!e && !closed_ && generation == writeGeneration_ && writing_) fail("write: i/o timeout");
    });
    writing_ = true;
    metered().gather();
    ws_.async_write(net::buffer(data.data(), data.size()), [this](beast::error_code ec, std::size_t) {
      if (ec) {
        metered().flush([](beast::error_code) {});
        endWrite(ec);
      } else {
        metered().flush([this](beast::error_code e) { endWrite(e); });
      }
    });
  }

  void endWrite(beast::error_code ec) {
    writing_ = false;
    writeTimer_.cancel();
    if (ec) {
      std::string text = explain("write", ec);
      fail(text);
      settle(pendingWrite_, error{text});
    } else {
      settle(pendingWrite_, error{});
    }
  }

  wsSettings settings_;
  net::io_context ioc_;
  net::executor_work_guard<net::io_context::executor_type> work_ = net::make_work_guard(ioc_);
  writeMeter meter_;
  stream ws_;
  tcp::resolver resolver_{ioc_};
  net::steady_timer dialTimer_{ioc_};
  net::steady_timer readTimer_{ioc_};
  net::steady_timer pongTimer_{ioc_};
  net::steady_timer writeTimer_{ioc_};
  net::steady_timer resume_{ioc_};
  clock::time_point pingAt_{};
  bool dialing_ = false;
  bool dialTimedOut_ = false;  // the dial's deadline passed and cut it off
  bool writing_ = false;
  std::uint64_t writeGeneration_ = 0;
  bool closed_ = false;
  std::string failure_;
  // Waiters of the dial and of the one write in flight, until answered.
  std::promise<error>* pendingDial_ = nullptr;
  std::promise<error>* pendingWrite_ = nullptr;
  bool pumping_ = false;  // the read pump runs and has not reported its end
  std::string serverHost_;
  std::string verifyFailure_;  // why checkServerChain refused the relay

  std::mutex sendMu_;  // held by the one sender whose write is in flight
  std::atomic<bool> sending_{false};
  std::mutex queueMu_;
  std::condition_variable queueCv_;
  std::deque<readResult> queue_;
  std::size_t queuedBytes_ = 0;

  std::thread thread_;
};

}  // namespace

namespace {

dialResult dialOnce(const std::string& url, const wsSettings& settings) {
  std::optional<wsURL> parsed = parseWsURL(url);
  if (!parsed) return {nullptr, {"dial: malformed relay URL"}};
  proxyChoice proxy = proxyFor(*parsed, getEnv);
  if (proxy.err) return {nullptr, proxy.err};

  if (!parsed->secure) {
    auto conn = std::make_shared<client<false>>(settings, nullptr);
    if (error err = conn->dial(*parsed, proxy.proxy)) return {nullptr, err};
    return {conn, {}};
  }
  // The context must outlive the stream; the connection keeps it.
  struct secureClient {
    ssl::context tls{ssl::context::tls_client};
    std::unique_ptr<client<true>> conn;
  };
  auto holder = std::make_shared<secureClient>();
  holder->tls.set_verify_mode(ssl::verify_peer);
  if (SSL_CTX_set_min_proto_version(holder->tls.native_handle(), TLS1_2_VERSION) != 1)
    return {nullptr, {"tls: cannot require TLS 1.2"}};
  holder->conn = std::make_unique<client<true>>(settings, &holder->tls);
  if (error err = holder->conn->dial(*parsed, proxy.proxy)) return {nullptr, err};
  return {std::shared_ptr<wsConn>(holder, holder->conn.get()), {}};
}

}  // namespace

dialResult dial(const std::string& url, const wsSettings& settings) {
  try {
    return dialOnce(url, settings);
  } catch (const std::exception& e) {
    return {nullptr, {std::string("dial: ") + e.what()}};
  }
}

}  // namespace host
