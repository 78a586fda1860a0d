// The relay: hosts register by ID, viewers ask for them, and the relay
// carries the request, the answer and then all traffic both ways; it also
// serves the viewer's page. See README.md.
//
//   relay [--config FILE] [--listen ADDRESS] [--port N] [--cert FILE --key FILE] [--web FOLDER]
//         [--console | --control PATH] [--trace] [--log-format text|json] [limits, see README.md]
#include <utility>  // Boost 1.74 needs std::exchange declared first

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "relay/console.h"
#include "relay/json_log.h"
#include "relay/options.h"
#include "relay/process_signals.h"
#include "relay/server.h"

namespace {

std::mutex outputLock;
bool jsonLines = false;  // set before anything is said

void say(std::string_view line) {
  std::lock_guard lock(outputLock);
  if (jsonLines) std::cout << relay::jsonLogLine(line, std::chrono::system_clock::now()) << std::endl;
  else std::cout << line << std::endl;
}

// Every connection is a file descriptor: the open-file limit must hold the
// connection limit plus the relay's own files. Raised as far as allowed;
// what still does not fit lowers the connection limit.
void fitOpenFiles(relay::serverOptions& options) {
  constexpr rlim_t ownFiles = 64 + 64;  // the relay's own, and connections being turned away
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  const rlim_t wanted = options.connections.inAll + ownFiles;
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
    const rlim_t fits = files.rlim_cur > ownFiles ? files.rlim_cur - ownFiles : 1;
    say("the open-file limit (" + std::to_string(files.rlim_cur) + ") allows " + std::to_string(fits) +
        " connections, not " + std::to_string(options.connections.inAll));
    options.connections.inAll = static_cast<unsigned>(fits);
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
  auto parsed = relay::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (const std::string* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "relay: " << *problem << "\n" << relay::usageText();
    return 2;
  }
  const relay::commandLine& line = std::get<relay::commandLine>(parsed);
  relay::serverOptions options = line.server;
  if (options.webFolder.empty()) options.webFolder = VELMORA_VIEWER_DIR;
  const bool useConsole = line.console;
  const std::string& control = line.control;
  jsonLines = options.jsonLog;
  fitOpenFiles(options);

  boost::asio::io_context io;
  relay::server relayServer(io, options, say);
  if (std::string error = relayServer.start(); !error.empty()) {
    std::cerr << "relay: " << error << "\n";
    return 1;
  }
  relay::processSignals signals(io, relayServer);
  const std::string host =
      options.address.find(':') != std::string::npos ? "[" + options.address + "]" : options.address;
  const std::string where = host + ":" + std::to_string(relayServer.port());
  say(std::string("listening ") + (relayServer.tls() ? "wss://" : "ws://") + where + "/ws");
  say(std::string("viewer ") + (relayServer.tls() ? "https://" : "http://") + where + "/");
  if (std::string warning = relay::exposureWarning(options); !warning.empty()) say(warning);
  // A node of a cluster keeps them in Redis.
  if (options.idFile.empty() && options.redisUrl.empty())
    say("host IDs are bound to their hosts' secrets in memory only: --id-file FILE keeps them across restarts");

  relay::console commands(relayServer.routes(), say);
  if (useConsole || !control.empty()) std::thread(readCommands, std::ref(io), std::ref(commands), control).detach();
  io.run();
  return 0;
}
