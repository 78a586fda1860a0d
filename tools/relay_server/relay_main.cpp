// A small relay for running the host by hand: hosts register by ID,
// viewers ask for a host, and the relay forwards the request, the host's
// answer and then all traffic both ways. The protocol is in README.md.
#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <regex>
#include <string>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// Completion token that stores a failure in `ec` instead of throwing, so each co_await is followed
// by its own check.
auto withEC(beast::error_code& ec) { return net::redirect_error(net::use_awaitable, ec); }

// One WebSocket peer with an outgoing queue, so that any other peer may
// hand it messages; everything runs on the one thread of the relay.
struct peer : std::enable_shared_from_this<peer> {
  explicit peer(tcp::socket socket) : ws(std::move(socket)), wake(ws.get_executor()) {
    // Never expires by itself: the writer sleeps on it until send() or close() cancels it.
    wake.expires_at(std::chrono::steady_clock::time_point::max());
  }

  void send(bool binary, std::string data) {
    // A closed peer takes nothing more, and what still waits in the queue is never written.
    if (closed) return;
    out.push_back({binary, std::move(data)});
    wake.cancel_one();
  }

  void close() {
    if (closed) return;
    closed = true;
    beast::error_code ignored;
    // Closing the socket makes the pending read of serveHost or serveViewer fail, which ends that
    // loop; cancel() lets the writer see `closed` and stop.
    beast::get_lowest_layer(ws).close(ignored);
    wake.cancel();
  }

  net::awaitable<void> writer() {
    // Keeps the peer alive as long as its writer runs, even after the serving coroutine has let go
    // of it.
    auto self = shared_from_this();
    while (!closed) {
      if (out.empty()) {
        beast::error_code ignored;
        co_await wake.async_wait(withEC(ignored));
        continue;
      }
      auto [binary, data] = std::move(out.front());
      out.pop_front();
      ws.binary(binary);
      beast::error_code ec;
      co_await ws.async_write(net::buffer(data), withEC(ec));
      // A failed write closes the peer, which also ends this loop.
      if (ec) close();
    }
  }

  websocket::stream<tcp::socket> ws;
  net::steady_timer wake;
  std::deque<std::pair<bool, std::string>> out;
  bool closed = false;
  std::string address;
};

struct hostEntry {
  std::shared_ptr<peer> host;
  std::shared_ptr<peer> viewer;                          // attached viewer
  // Viewers whose request the host has not yet answered, by the request number sent to it.
  std::map<long long, std::shared_ptr<peer>> waiting;    // request number -> viewer
};

// Shared by every coroutine without locking: all of them run on the one thread of ioc.run().
std::map<std::string, hostEntry> hosts;
long long nextRequest = 1;

// Finds a key by pattern, not by parsing JSON: the first quoted string value, else the first
// integer, else "". For {"rid":42,"type":"accept"}, "rid" gives "42" and "type" gives "accept".
std::string field(const std::string& json, const std::string& key) {
  std::smatch m;
  std::regex text("\"" + key + "\"\\s*:\\s*\"([^\"]*)\"");
  if (std::regex_search(json, m, text)) return m[1];
  std::regex number("\"" + key + "\"\\s*:\\s*(-?[0-9]+)");
  if (std::regex_search(json, m, number)) return m[1];
  return "";
}

// Pings every 20 s while the peer is open; a failed ping closes it.
net::awaitable<void> pinger(std::shared_ptr<peer> p) {
  net::steady_timer timer(p->ws.get_executor());
  while (!p->closed) {
    timer.expires_after(20s);
    beast::error_code ec;
    co_await timer.async_wait(withEC(ec));
    if (p->closed) break;
    co_await p->ws.async_ping({}, withEC(ec));
    if (ec) p->close();
  }
}

net::awaitable<void> serveHost(std::shared_ptr<peer> p, std::string id) {
  // A second host with the same ID closes the first; the entry, with its viewer and waiting
  // requests, passes to the new one.
  if (auto old = hosts.find(id); old != hosts.end() && old->second.host) old->second.host->close();
  hosts[id].host = p;
  std::printf("host %s registered from %s\n", id.c_str(), p->address.c_str());
  std::fflush(stdout);
  net::co_spawn(p->ws.get_executor(), pinger(p), net::detached);
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    co_await p->ws.async_read(buffer, withEC(ec));
    if (ec) break;
    std::string data = beast::buffers_to_string(buffer.data());
    bool binary = p->ws.got_binary();
    buffer.consume(buffer.size());
    // Looked up again after each read, since other coroutines change `hosts` while this one waits.
    hostEntry& entry = hosts[id];
    std::string type = binary ? "" : field(data, "type");
    if (type == "accept" || type == "deny") {
      // A missing rid reads as 0, which nextRequest never hands out, so it matches nothing.
      long long rid = std::atoll(field(data, "rid").c_str());
      auto it = entry.waiting.find(rid);
      if (it == entry.waiting.end()) continue;
      auto viewer = it->second;
      entry.waiting.erase(it);
      if (type == "deny") {
        viewer->send(false, R"({"type":"denied"})");
        viewer->close();
        continue;
      }
      // One viewer at a time: accepting another closes the one attached.
      if (entry.viewer) entry.viewer->close();
      entry.viewer = viewer;
      viewer->send(false, R"({"type":"accepted"})");
      p->send(false, R"({"type":"viewer","on":true})");
    } else if (type == "kick") {
      // The kicked viewer's serveViewer then tells the host it is gone.
      if (entry.viewer) entry.viewer->close();
    } else if (entry.viewer) {
      // Anything else, and every binary message, goes to the attached viewer, or is dropped when
      // there is none.
      entry.viewer->send(binary, std::move(data));
    }
  }
  p->close();
  hostEntry& entry = hosts[id];
  // Only the current host clears the entry; a host replaced by a newer one leaves it alone.
  if (entry.host == p) {
    for (auto& [rid, viewer] : entry.waiting) viewer->close();
    if (entry.viewer) entry.viewer->close();
    hosts.erase(id);
  }
  std::printf("host %s gone\n", id.c_str());
  std::fflush(stdout);
}

net::awaitable<void> serveViewer(std::shared_ptr<peer> p, std::string id) {
  auto found = hosts.find(id);
  // No such host: the viewer gets "nohost" and serve() then closes it.
  if (found == hosts.end() || !found->second.host) {
    p->send(false, R"({"type":"nohost"})");
    co_return;
  }
  long long rid = nextRequest++;
  found->second.waiting[rid] = p;
  // The host learns the viewer's address and the number to answer with.
  found->second.host->send(false, "{\"ip\":\"" + p->address + "\",\"rid\":" + std::to_string(rid) + ",\"type\":\"req\"}");
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    co_await p->ws.async_read(buffer, withEC(ec));
    if (ec) break;
    auto it = hosts.find(id);
    // Until the host accepts this viewer, its messages are read and dropped.
    if (it != hosts.end() && it->second.viewer == p && it->second.host)
      it->second.host->send(p->ws.got_binary(), beast::buffers_to_string(buffer.data()));
    buffer.consume(buffer.size());
  }
  p->close();
  auto it = hosts.find(id);
  if (it == hosts.end() || !it->second.host) co_return;
  // Leaving before an answer cancels the request; leaving while attached tells the host the viewer
  // is off.
  if (it->second.waiting.erase(rid) > 0) it->second.host->send(false, R"({"type":"cancel"})");
  if (it->second.viewer == p) {
    it->second.viewer.reset();
    it->second.host->send(false, R"({"type":"viewer","on":false})");
  }
}

net::awaitable<void> serve(tcp::socket socket) {
  auto p = std::make_shared<peer>(std::move(socket));
  beast::error_code ec;
  p->address = beast::get_lowest_layer(p->ws).remote_endpoint(ec).address().to_string();
  co_await p->ws.async_accept(withEC(ec));
  if (ec) co_return;
  net::co_spawn(p->ws.get_executor(), p->writer(), net::detached);
  // The first message says who connects: {"role":"host"|"viewer","id":"..."}.
  beast::flat_buffer buffer;
  // The hello is the only message read here; a missing role or id leaves the connection to be
  // closed without a reply.
  co_await p->ws.async_read(buffer, withEC(ec));
  if (ec) co_return;
  std::string hello = beast::buffers_to_string(buffer.data());
  std::string role = field(hello, "role"), id = field(hello, "id");
  if (role == "host" && !id.empty()) {
    co_await serveHost(p, id);
  } else if (role == "viewer" && !id.empty()) {
    co_await serveViewer(p, id);
  }
  // Closing here also wakes and stops the writer.
  p->close();
}

net::awaitable<void> listen(tcp::acceptor acceptor) {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(withEC(ec));
    if (ec) continue;
    net::co_spawn(acceptor.get_executor(), serve(std::move(socket)), net::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = argc > 1 ? argv[1] : "127.0.0.1";
  unsigned short port = static_cast<unsigned short>(argc > 2 ? std::atoi(argv[2]) : 8080);
  net::io_context ioc;
  beast::error_code ec;
  tcp::acceptor acceptor(ioc);
  tcp::endpoint endpoint(net::ip::make_address(address, ec), port);
  if (ec) {
    std::fprintf(stderr, "usage: velmora_relay [address] [port]\n");
    return 2;
  }
  acceptor.open(endpoint.protocol());
  acceptor.set_option(net::socket_base::reuse_address(true));
  acceptor.bind(endpoint, ec);
  if (ec) {
    std::fprintf(stderr, "cannot listen on %s:%u: %s\n", address.c_str(), port, ec.message().c_str());
    return 1;
  }
  acceptor.listen();
  std::printf("relay listening on ws://%s:%u/ws\n", address.c_str(), port);
  std::fflush(stdout);
  net::co_spawn(ioc, listen(std::move(acceptor)), net::detached);
  // One thread runs every coroutine of the relay, which is what lets the globals go unlocked.
  ioc.run();
}
