// Beast's teardown hooks for the metered socket, plain and under TLS: after
// the close frames (or a protocol failure) Beast waits for the relay to end
// the TLS session and hang up; a relay that never does would hold the
// session until the read deadline. After the socket's closeTimeout the
// connection is closed from here, which completes the teardown. Found by
// argument-dependent lookup, so they live in the socket's namespace.
// Included only by ws_client.cpp; runs on the connection's thread.
#pragma once

#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <memory>
#include <utility>

#include "net/metered_socket.h"

namespace host {

template <class Start, class Handler>
void boundedTeardown(meteredSocket& socket, Start start, Handler&& handler) {
  auto timer = std::make_shared<boost::asio::steady_timer>(socket.get_executor());
  timer->expires_after(socket.closeTimeout());
  timer->async_wait([timer, tcp = &socket.next_layer()](boost::beast::error_code e) {
    if (e) return;
    boost::beast::error_code ignored;
    tcp->close(ignored);
  });
  start([timer, handler = std::forward<Handler>(handler)](boost::beast::error_code ec) mutable {
    timer->cancel();
    std::move(handler)(ec);
  });
}

template <class Handler>
void async_teardown(boost::beast::role_type role, meteredSocket& socket, Handler&& handler) {
  boundedTeardown(
      socket, [&](auto done) { boost::beast::websocket::async_teardown(role, socket.next_layer(), std::move(done)); },
      std::forward<Handler>(handler));
}

template <class Handler>
void async_teardown(boost::beast::role_type role, boost::asio::ssl::stream<meteredSocket>& stream, Handler&& handler) {
  boundedTeardown(
      stream.next_layer(), [&](auto done) { boost::beast::async_teardown(role, stream, std::move(done)); },
      std::forward<Handler>(handler));
}

inline void teardown(boost::beast::role_type role, meteredSocket& socket, boost::beast::error_code& ec) {
  boost::beast::websocket::teardown(role, socket.next_layer(), ec);
}

}  // namespace host
