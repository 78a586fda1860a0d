// The relay: hosts register by ID, viewers ask for them, and the relay
// carries the request, the answer and then all traffic both ways; it also
// serves the viewer's page. See README.md.
//
//   relay [--listen ADDRESS] [--port N] [--cert FILE --key FILE] [--web FOLDER]
//         [--console | --control PATH] [--trace] [limits, see README.md]
#include <utility>  // Boost 1.74 needs std::exchange declared first

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "relay/console.h"
#include "relay/server.h"

namespace {

std::mutex outputLock;

void say(std::string_view line) {
  std::lock_guard lock(outputLock);
  std::cout << line << std::endl;
}

int usage() {
  std::cerr << "usage: relay [--listen ADDRESS] [--port N] [--cert FILE --key FILE] [--web FOLDER]\n"
               "             [--console | --control PATH] [--trace]\n"
               "             [--reserve-minutes N] [--hellos-per-address N] [--hello-every-ms N]\n"
               "             [--ask-pause-ms N] [--ask-pause-max-ms N]\n"
               "             [--connections-per-address N] [--connections N] [--queue-budget-mib N]\n"
               "             [--origin URL]... [--bench]\n";
  return 2;
}

// A whole decimal number of the type's range, nothing around it.
template <class T>
bool readNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

// A number of milliseconds, from 1 ms to a day.
bool readMilliseconds(std::string_view text, std::chrono::milliseconds& out) {
  unsigned ms = 0;
  if (!readNumber(text, ms) || ms == 0 || ms > 24u * 3600 * 1000) return false;
  out = std::chrono::milliseconds(ms);
  return true;
}

// Every connection is a file descriptor: the open-file limit must hold the
// connection limit plus the relay's own files. Raised as far as allowed;
// what still does not fit lowers the connection limit.
void fitOpenFiles(relay::serverOptions& options) {
  constexpr rlim_t ownFiles = 64 + 64;  // the relay's own, and connections being turned away
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  const rlim_t wanted = options.connections + ownFiles;
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
    const rlim_t fits = files.rlim_cur > ownFiles ? files.rlim_cur - ownFiles : 1;
    say("the open-file limit (" + std::to_string(files.rlim_cur) + ") allows " + std::to_string(fits) +
        " connections, not " + std::to_string(options.connections));
    options.connections = static_cast<unsigned>(fits);
  }
}

// Reads command lines and runs them on the relay's thread. A FIFO reaches
// its end whenever its writer closes: it is opened again.
void readCommands(boost::asio::io_context& io, relay::console& commands, const std::string& control) {
  auto runLine = [&](const std::string& line) {
    boost::asio::post(io, [&io, &commands, line] {
      if (!commands.run(line)) io.stop();
    });
  };
  std::string line;
  if (control.empty()) {
    while (std::getline(std::cin, line)) runLine(line);
    return;
  }
  for (;;) {
    std::ifstream in(control);
    if (!in) {
      say("cannot open " + control);
      return;
    }
    while (std::getline(in, line)) runLine(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  relay::serverOptions options;
  options.webFolder = VELMORA_VIEWER_DIR;
  bool useConsole = false;
  std::string control;
  // Options that take a number: where it goes.
  const std::map<std::string, std::function<bool(std::string_view)>, std::less<>> numbers = {
      {"--port", [&](std::string_view v) { return readNumber(v, options.port); }},
      {"--reserve-minutes",
       [&](std::string_view v) {
         unsigned minutes = 0;
         if (!readNumber(v, minutes) || minutes > 7 * 24 * 60) return false;
         options.limits.reserveFor = std::chrono::minutes(minutes);
         return true;
       }},
      {"--hellos-per-address", [&](std::string_view v) { return readNumber(v, options.limits.helloBurst); }},
      {"--hello-every-ms", [&](std::string_view v) { return readMilliseconds(v, options.limits.helloEvery); }},
      {"--ask-pause-ms", [&](std::string_view v) { return readMilliseconds(v, options.limits.askPause); }},
      {"--ask-pause-max-ms", [&](std::string_view v) { return readMilliseconds(v, options.limits.askPauseMax); }},
      {"--connections-per-address",
       [&](std::string_view v) { return readNumber(v, options.connectionsPerAddress) && options.connectionsPerAddress > 0; }},
      {"--connections", [&](std::string_view v) { return readNumber(v, options.connections) && options.connections > 0; }},
      {"--queue-budget-mib",
       [&](std::string_view v) {
         std::size_t mib = 0;
         if (!readNumber(v, mib) || mib > (std::size_t(1) << 20)) return false;
         options.queuedBytesBudget = mib * 1024 * 1024;
         return true;
       }},
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--console") {
      useConsole = true;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--bench") {
      options.serveBench = true;
    } else if (auto number = numbers.find(arg); number != numbers.end()) {
      if ((v = value()) == nullptr || !number->second(v)) return usage();
    } else if ((arg == "--listen" || arg == "--cert" || arg == "--key" || arg == "--web" || arg == "--control" ||
                arg == "--origin") &&
               (v = value()) != nullptr) {
      if (arg == "--origin") options.origins.emplace_back(v);
      if (arg == "--listen") options.address = v;
      if (arg == "--cert") options.certFile = v;
      if (arg == "--key") options.keyFile = v;
      if (arg == "--web") options.webFolder = v;
      if (arg == "--control") control = v;
    } else {
      return usage();
    }
  }
  if (useConsole || !control.empty()) options.trace = true;
  fitOpenFiles(options);

  boost::asio::io_context io;
  relay::server relayServer(io, options, say);
  if (std::string error = relayServer.start(); !error.empty()) {
    std::cerr << "relay: " << error << "\n";
    return 1;
  }
  const std::string host = options.address.find(':') != std::string::npos ? "[" + options.address + "]" : options.address;
  const std::string where = host + ":" + std::to_string(relayServer.port());
  say(std::string("listening ") + (relayServer.tls() ? "wss://" : "ws://") + where + "/ws");
  say(std::string("viewer ") + (relayServer.tls() ? "https://" : "http://") + where + "/");

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });

  relay::console commands(relayServer.routes(), say);
  if (useConsole || !control.empty()) std::thread(readCommands, std::ref(io), std::ref(commands), control).detach();
  io.run();
  return 0;
}
