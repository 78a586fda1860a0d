// A small loopback relay for running the host by hand: it accepts the
// host's WebSocket connection, prints its registration and every message it
// sends, keeps it alive with pings, and sends it relay messages typed as
// commands on standard input (or read from a control file such as a FIFO).
//
//   relay [--port N] [--control PATH]
//
// Commands, one per line:
//   req [RID] [IP]     a connection request (defaults: next number, 127.0.0.1)
//   cancel             withdraw the request
//   viewer on|off      a viewer attaches or leaves
//   send JSON          any text message, as typed
//   quit               stop the relay
//
// Threads: the acceptor and one reader per host connection; commands and
// pings write under one lock, so at most one write is in flight while the
// reader's read is pending (Beast allows one of each).
#include <utility>  // Boost 1.74 needs std::exchange declared first

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using socketStream = websocket::stream<tcp::socket>;

std::mutex outputLock;

void say(const std::string& line) {
  std::lock_guard lock(outputLock);
  std::cout << line << std::endl;
}

// The host connected last; commands go to it.
struct hostLink {
  std::mutex writeLock;
  socketStream ws;
  std::string id;
  std::atomic<bool> open{true};
  explicit hostLink(tcp::socket socket) : ws(std::move(socket)) {}

  bool write(const std::string& text) {
    std::lock_guard lock(writeLock);
    beast::error_code ec;
    ws.text(true);
    ws.write(asio::buffer(text), ec);
    return !ec;
  }
  bool ping() {
    std::lock_guard lock(writeLock);
    beast::error_code ec;
    ws.ping({}, ec);
    return !ec;
  }
};

std::mutex currentLock;
std::shared_ptr<hostLink> current;

std::shared_ptr<hostLink> currentHost() {
  std::lock_guard lock(currentLock);
  return current;
}

void readHost(std::shared_ptr<hostLink> link) {
  beast::flat_buffer buffer;
  bool first = true;
  for (;;) {
    beast::error_code ec;
    link->ws.read(buffer, ec);
    if (ec) {
      say("host " + link->id + " disconnected: " + ec.message());
      link->open = false;
      return;
    }
    if (link->ws.got_binary()) {
      auto data = static_cast<const unsigned char*>(buffer.data().data());
      say("<- binary tag " + std::to_string(buffer.size() ? data[0] : 0) + ", " + std::to_string(buffer.size()) +
          " bytes");
    } else {
      std::string text = beast::buffers_to_string(buffer.data());
      if (first) {
        auto reg = nlohmann::json::parse(text, nullptr, false);
        if (reg.is_object() && reg.value("role", "") == "host" && reg.contains("id") && reg["id"].is_string()) {
          link->id = reg["id"].get<std::string>();
          say("host registered: ID " + link->id);
        } else {
          say("unexpected first message: " + text);
        }
      } else {
        say("<- " + text);
      }
    }
    first = false;
    buffer.consume(buffer.size());
  }
}

void pingHosts() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    if (auto link = currentHost(); link && link->open) link->ping();
  }
}

void acceptHosts(tcp::acceptor& acceptor) {
  for (;;) {
    tcp::socket socket(acceptor.get_executor());
    beast::error_code ec;
    acceptor.accept(socket, ec);
    if (ec) continue;
    auto link = std::make_shared<hostLink>(std::move(socket));
    link->ws.accept(ec);
    if (ec) {
      say("handshake failed: " + ec.message());
      continue;
    }
    {
      std::lock_guard lock(currentLock);
      current = link;
    }
    std::thread(readHost, link).detach();
  }
}

std::string requestMessage(long long rid, const std::string& ip) {
  return nlohmann::json{{"type", "req"}, {"rid", rid}, {"ip", ip}}.dump();
}

// Returns false on "quit".
bool runCommand(const std::string& line, long long& nextRid) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word)) return true;
  std::string message;
  if (word == "quit") return false;
  if (word == "req") {
    long long rid = nextRid;
    std::string ip = "127.0.0.1";
    std::string token;
    if (in >> token) {
      char* end = nullptr;
      rid = std::strtoll(token.c_str(), &end, 10);
      if (*end != '\0') {
        say("usage: req [RID] [IP]");
        return true;
      }
      in >> ip;
    }
    nextRid = rid + 1;
    message = requestMessage(rid, ip);
  } else if (word == "cancel") {
    message = R"({"type":"cancel"})";
  } else if (word == "viewer") {
    std::string state;
    in >> state;
    message = nlohmann::json{{"type", "viewer"}, {"on", state != "off"}}.dump();
  } else if (word == "send") {
    std::getline(in >> std::ws, message);
  } else {
    say("commands: req [RID] [IP] | cancel | viewer on|off | send JSON | quit");
    return true;
  }
  auto link = currentHost();
  if (!link || !link->open) {
    say("no host connected");
    return true;
  }
  say(link->write(message) ? "-> " + message : "write failed");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned short port = 0;
  std::string control;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = static_cast<unsigned short>(std::atoi(argv[++i]));
    } else if (arg == "--control" && i + 1 < argc) {
      control = argv[++i];
    } else {
      std::cerr << "usage: relay [--port N] [--control PATH]\n";
      return 2;
    }
  }

  asio::io_context io;
  tcp::acceptor acceptor(io);
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::cerr << "relay: cannot listen on 127.0.0.1:" << port << ": " << ec.message() << "\n";
    return 1;
  }
  say("listening ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/ws");

  std::thread(acceptHosts, std::ref(acceptor)).detach();
  std::thread(pingHosts).detach();

  long long nextRid = 1;
  std::string line;
  if (control.empty()) {
    while (std::getline(std::cin, line)) {
      if (!runCommand(line, nextRid)) break;
    }
    return 0;
  }
  // A FIFO reaches end of file whenever its writer closes: open it again.
  for (;;) {
    std::ifstream in(control);
    if (!in) {
      std::cerr << "relay: cannot open " << control << "\n";
      return 1;
    }
    while (std::getline(in, line)) {
      if (!runCommand(line, nextRid)) return 0;
    }
  }
}
