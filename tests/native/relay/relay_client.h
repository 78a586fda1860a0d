// Clients of the relay for its tests: a WebSocket client whose every wait
// has a limit, and a page request. Either may connect from any loopback
// address (127.0.0.2, 127.0.0.3, ...: all of 127.0.0.0/8 is loopback), so
// one test can play many sources.
//
// Each runs its work on the calling thread.
#pragma once

#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <type_traits>

#include "relay/beast_aliases.h"
#include "support/awaited.h"
#include "support/patience.h"

namespace relay_test {

using namespace relay::aliases;
using namespace std::chrono_literals;

struct message {
  bool binary = false;
  std::string data;
};

// Opens `socket` on `from`, a local address of the test's choice (an empty
// one leaves the choice to the system).
inline void bindTo(tcp::socket& socket, const std::string& from, beast::error_code& ec) {
  if (from.empty()) return;
  const auto local = net::ip::make_address(from, ec);
  if (!ec) socket.open(local.is_v4() ? tcp::v4() : tcp::v6(), ec);
  if (!ec) socket.bind(tcp::endpoint(local, 0), ec);
}

// A WebSocket client: its operations run on its own io_context for at most
// the given time.
template <class Next>
class basicClient {
 public:
  template <class... A>
  explicit basicClient(A&&... args) : ws_(io_, std::forward<A>(args)...) {
    ws_.read_message_max(0);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::ping) ++pings_;
      if (kind == websocket::frame_type::pong) ++pongs_;
    });
  }

  // Connects from this local address from now on.
  basicClient& from(std::string address) {
    from_ = std::move(address);
    return *this;
  }
  // Writes these bytes first on every connection, before TLS or HTTP (a
  // balancer's PROXY header).
  basicClient& preface(std::string bytes) {
    preface_ = std::move(bytes);
    return *this;
  }

  // `origin`: the Origin header a browser would send (none if empty);
  // `host`: the Host header.
  bool connect(std::uint16_t port, const std::string& path = "/ws", const std::string& origin = "",
               const std::string& host = "127.0.0.1") {
    if (!origin.empty())
      ws_.set_option(websocket::stream_base::decorator(
          [origin](websocket::request_type& request) { request.set(http::field::origin, origin); }));
    beast::error_code ec;
    bindTo(beast::get_lowest_layer(ws_).socket(), from_, ec);
    if (!ec) beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
    if (!ec && !preface_.empty()) net::write(beast::get_lowest_layer(ws_).socket(), net::buffer(preface_), ec);
    if (ec) return false;
    if constexpr (!std::is_same_v<Next, beast::tcp_stream>) {
      SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), "localhost");
      ws_.next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code e) { ec = e; });
      if (!runFor(5s) || ec) return false;
    }
    ws_.async_handshake(host, path, [&](beast::error_code e) { ec = e; });
    return runFor(5s) && !ec;
  }
  bool hello(const std::string& role, const std::string& id = "123456789") {
    return text(R"({"role":")" + role + R"(","id":")" + id + R"("})");
  }
  bool text(const std::string& data) { return write(false, data); }
  bool binary(const std::string& data) { return write(true, data); }
  bool write(bool binary, const std::string& data, std::chrono::milliseconds limit = 5s) {
    beast::error_code ec = net::error::would_block;
    ws_.binary(binary);
    ws_.async_write(net::buffer(data), [&](beast::error_code e, size_t) { ec = e; });
    return runFor(limit) && !ec;
  }
  // Bytes straight onto the connection, below the WebSocket: frames the
  // test puts together itself (they must be masked, as a client's are).
  bool raw(std::string_view bytes) {
    beast::error_code ec;
    net::write(beast::get_lowest_layer(ws_).socket(), net::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }
  testing_support::awaited<message> next(std::chrono::milliseconds limit = 5s) {
    startRead();
    return finishRead(limit);
  }
  // Reads (and so answers the relay's pings) until `count` pings more have
  // come; false if the read ended first. The read goes on: finishRead()
  // takes the message it brings.
  bool answerPings(int count, std::chrono::milliseconds limit = 10s) {
    const int target = pings_ + count;
    startRead();
    const auto end = std::chrono::steady_clock::now() + testing_support::patient(limit);
    io_.restart();
    while (pings_ < target && !readDone_ && std::chrono::steady_clock::now() < end)
      io_.run_one_for(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
    return pings_ >= target && !readDone_;
  }
  // Pings the relay and reads until the pong: the relay has then read and
  // handled all that was sent before. False when the connection ended
  // first. Messages arriving meanwhile are dropped; the read goes on, and
  // finishRead() takes the message it brings.
  bool pingPong(std::chrono::milliseconds limit = 5s) {
    const int target = pongs_ + 1;
    bool pinged = false;
    beast::error_code ec;
    ws_.async_ping({}, [&](beast::error_code e) {
      pinged = true;
      ec = e;
    });
    startRead();
    const auto end = std::chrono::steady_clock::now() + testing_support::patient(limit);
    io_.restart();
    while (!(pinged && (ec || pongs_ >= target)) && !(readDone_ && readError_) &&
           std::chrono::steady_clock::now() < end) {
      if (readDone_) startRead();
      io_.run_one_for(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
    }
    if (!pinged) {  // its handler must run while what it writes to is here
      beast::get_lowest_layer(ws_).cancel();
      io_.restart();
      io_.run_for(1s);
      return false;
    }
    return !ec && pongs_ >= target;
  }
  testing_support::awaited<message> finishRead(std::chrono::milliseconds limit = 5s) {
    if (!readDone_ && !runFor(limit)) return std::nullopt;
    if (readError_) {
      if (readError_ == websocket::error::closed) closedWith_ = ws_.reason().code;
      return std::nullopt;
    }
    return message{ws_.got_binary(), beast::buffers_to_string(buffer_.data())};
  }
  // Reads until the relay closes; its close code, or 0.
  int closeCode(std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + testing_support::patient(limit);
    while (!closedWith_ && std::chrono::steady_clock::now() < end)
      if (!next(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()))) break;
    return closedWith_;
  }
  int pings() const { return pings_; }
  websocket::stream<Next>& ws() { return ws_; }

  // Runs pending work until it is done or the limit passes (then cancels it).
  bool runFor(std::chrono::milliseconds limit) {
    io_.restart();
    io_.run_for(testing_support::patient(limit));
    if (io_.stopped()) return true;
    beast::get_lowest_layer(ws_).cancel();
    io_.restart();
    io_.run_for(1s);
    return false;
  }

 private:
  // Starts a read unless one is under way.
  void startRead() {
    if (reading_) return;
    reading_ = true;
    buffer_.clear();
    readDone_ = false;
    readError_ = {};
    ws_.async_read(buffer_, [this](beast::error_code e, size_t) {
      reading_ = false;
      readDone_ = true;
      readError_ = e;
    });
  }

  net::io_context io_;
  websocket::stream<Next> ws_;
  std::string from_;
  std::string preface_;
  beast::flat_buffer buffer_;
  int closedWith_ = 0;
  int pings_ = 0;
  int pongs_ = 0;
  bool reading_ = false;
  bool readDone_ = false;
  beast::error_code readError_;
};

using client = basicClient<beast::tcp_stream>;

struct httpReply {
  unsigned status = 0;  // 0: no answer (the connection failed or was closed)
  std::string contentType, csp, hsts, body;
};

// A page from a plain relay, asked from the local address `from`, after the
// bytes of `preface` (a balancer's PROXY header).
inline httpReply get(std::uint16_t port, const std::string& target, const std::string& from = "",
                     const std::string& preface = "") {
  net::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  bindTo(stream.socket(), from, ec);
  stream.expires_after(5s);
  if (!ec) stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (!ec && !preface.empty()) net::write(stream.socket(), net::buffer(preface), ec);
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  if (!ec) http::write(stream, request, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (!ec) http::read(stream, buffer, response, ec);
  if (ec) return {};
  return {response.result_int(), std::string(response[http::field::content_type]),
          std::string(response["Content-Security-Policy"]),
          std::string(response[http::field::strict_transport_security]), response.body()};
}

}  // namespace relay_test
