// The short names of Asio and Beast that the relay's network files and
// their tests use, and the one completion token they all await with.
#pragma once

#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange declared first

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>

namespace relay::aliases {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using clock = std::chrono::steady_clock;

// The two kinds of connection the relay serves: plain and TLS.
using plainStream = beast::tcp_stream;
using tlsStream = beast::ssl_stream<beast::tcp_stream>;
using request = http::request<http::empty_body>;

// Awaits an operation and puts its error in `ec` instead of throwing.
inline auto withEC(beast::error_code& ec) { return net::redirect_error(net::use_awaitable, ec); }

}  // namespace relay::aliases
