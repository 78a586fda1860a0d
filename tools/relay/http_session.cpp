#include "relay/http_session.h"

#include <boost/beast/websocket/ssl.hpp>

#include <optional>

#include "relay/origin_check.h"
#include "relay/redis_registry.h"
#include "relay/session_context.h"
#include "relay/websocket_session.h"

namespace relay {

using namespace aliases;

namespace {

// How long a connection over a limit has to hear why.
constexpr std::chrono::seconds turnAwayTime{5};

std::string_view pathOf(beast::string_view target) {
  std::string_view t(target.data(), target.size());
  return t.substr(0, t.find_first_of("?#"));
}

// "/ws", and a named node's route on the balancer in front of several.
bool isWebSocketPath(std::string_view path, const serverOptions& options) {
  if (path == "/ws") return true;
  constexpr std::string_view prefix = "/node/", suffix = "/ws";
  return !options.nodeName.empty() && path.size() == prefix.size() + options.nodeName.size() + suffix.size() &&
         path.starts_with(prefix) && path.ends_with(suffix) &&
         path.substr(prefix.size(), options.nodeName.size()) == options.nodeName;
}

relayGauges gaugesOf(const sessionContext& context) {
  return {.hostsOnline = context.routes.hostsOnline(),
          .viewersAttached = context.routes.viewersAttached(),
          .requestsPending = context.routes.requestsPending(),
          .connectionsOpen = context.counts->open(),
          .queuedBytes = context.budget->total()};
}

// A WebSocket from a browser only from the relay's own page.
bool mayOpen(sessionContext& context, const request& upgrade, const std::string& address) {
  auto origin = upgrade.find(http::field::origin);
  auto host = upgrade.find(http::field::host);
  const bool present = origin != upgrade.end();
  const std::string_view originText = present ? std::string_view(origin->value().data(), origin->value().size()) : "";
  const std::string_view hostText =
      host != upgrade.end() ? std::string_view(host->value().data(), host->value().size()) : "";
  if (originAllowed(present, originText, hostText, context.tls != nullptr, context.options.origins)) return true;
  if (clock::now() - context.lastOriginLog >= std::chrono::seconds(1)) {
    context.lastOriginLog = clock::now();
    context.log("refused a WebSocket from " + address + " opened by another site's page");
  }
  return false;
}

http::response<http::string_body> respond(const sessionContext& context, const request& asked,
                                          const std::string& address) {
  http::response<http::string_body> response;
  response.version(asked.version());
  response.keep_alive(asked.keep_alive());
  response.set(http::field::server, "velmora-relay");
  response.set(http::field::cache_control, "no-cache");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  // Over HTTPS, the browser keeps to HTTPS for this relay from now on (a
  // year), so no one on the way can serve a page of their own in its name.
  if (context.tls) response.set(http::field::strict_transport_security, "max-age=31536000");
  std::optional<webFile> file;
  const std::string_view path = pathOf(asked.target());
  if (asked.method() != http::verb::get) {
    response.result(http::status::method_not_allowed);
    response.set(http::field::allow, "GET");
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = "method not allowed\n";
  } else if (path == "/health" && !websocket::is_upgrade(asked)) {
    // A balancer asks this every few seconds: no file, no log line.
    response.result(context.draining ? http::status::service_unavailable : http::status::ok);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = context.draining ? "draining\n" : "ok\n";
  } else if (path == "/metrics" && !websocket::is_upgrade(asked) && context.options.metricsFrom.contains(address)) {
    response.result(http::status::ok);
    response.set(http::field::content_type, metricsContentType);
    relayMetrics shown = context.metrics;
    if (context.cluster) {
      const redisClient::statistics redis = context.cluster->redisStats();
      shown.redisRoundTripSeconds = std::chrono::duration<double>(redis.lastRoundTrip).count();
      shown.redisErrors = redis.failed + redis.errors;
    }
    response.body() = renderMetrics(shown, gaugesOf(context));
  } else if (websocket::is_upgrade(asked) ||
             !(file = context.files.find({asked.target().data(), asked.target().size()}))) {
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

// One connection over a limit: its first request is answered with the
// refusal, within a short time.
template <class Next>
net::awaitable<void> turnAway(const sessionContext& context, Next stream, const request& asked) {
  beast::error_code ec;
  if (websocket::is_upgrade(asked)) {
    beast::get_lowest_layer(stream).expires_never();
    websocket::stream<Next> ws(std::move(stream));
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = turnAwayTime;
    timeouts.idle_timeout = turnAwayTime;  // the whole refusal, from the opening
    timeouts.keep_alive_pings = false;
    ws.set_option(timeouts);
    ws.read_message_max(context.options.helloLimit);
    co_await ws.async_accept(asked, withEC(ec));
    if (ec) co_return;
    co_await ws.async_close(
        websocket::close_reason(static_cast<websocket::close_code>(closeCode::kTooMany), "too many connections"),
        withEC(ec));
    co_return;
  }
  http::response<http::string_body> response{http::status::service_unavailable, asked.version()};
  response.keep_alive(false);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::retry_after, "10");
  response.body() = "too many connections\n";
  response.prepare_payload();
  co_await http::async_write(stream, response, withEC(ec));
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ec);
}

template <class Next>
net::awaitable<void> serve(Next stream, std::string address, std::shared_ptr<connectionCounts::place> place,
                           std::shared_ptr<sessionContext> context) {
  const bool turnedAway = !place;
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(8192);
    // Each request whole within a few seconds, the first as every later one
    // on the connection: a page's requests come at once, and a connection
    // that trickles its request or idles holds a place of its address.
    beast::get_lowest_layer(stream).expires_after(turnedAway ? turnAwayTime : context->options.handshakeTimeout);
    beast::error_code ec;
    co_await http::async_read(stream, buffer, parser, withEC(ec));
    if (ec) break;
    request asked = parser.release();
    if (turnedAway) {
      co_await turnAway(*context, std::move(stream), asked);
      co_return;
    }
    const bool toWebSocket = websocket::is_upgrade(asked) && isWebSocketPath(pathOf(asked.target()), context->options);
    if (toWebSocket && !mayOpen(*context, asked, address)) {
      http::response<http::string_body> refusal{http::status::forbidden, asked.version()};
      refusal.keep_alive(false);
      refusal.set(http::field::content_type, "text/plain; charset=utf-8");
      refusal.body() = "not from this relay's page\n";
      refusal.prepare_payload();
      co_await http::async_write(stream, refusal, withEC(ec));
      break;
    }
    if (toWebSocket) {
      beast::get_lowest_layer(stream).expires_never();
      co_await runWebSocket(std::move(stream), std::move(asked), std::move(address), std::move(place), context);
      co_return;
    }
    http::response<http::string_body> response = respond(*context, asked, address);
    co_await http::async_write(stream, response, withEC(ec));
    if (ec || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

// Coroutines of their own rather than handing on serve's: with serve's start
// inlined here, GCC 12 takes Asio's recycled coroutine frames for a
// mismatched new and delete, a false warning that fails the build.
net::awaitable<void> serveHttp(plainStream stream, std::string address, std::shared_ptr<connectionCounts::place> place,
                               std::shared_ptr<sessionContext> context) {
  co_await serve(std::move(stream), std::move(address), std::move(place), std::move(context));
}

net::awaitable<void> serveHttp(tlsStream stream, std::string address, std::shared_ptr<connectionCounts::place> place,
                               std::shared_ptr<sessionContext> context) {
  co_await serve(std::move(stream), std::move(address), std::move(place), std::move(context));
}

}  // namespace relay
