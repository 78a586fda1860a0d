// The relay's network side: one listening socket that serves the viewer's
// files over HTTP and WebSocket connections on /ws (HTTPS and WSS when given
// a certificate), each connection handed to the hub as a link.
//
// Everything runs on the thread that runs the io_context given to the
// constructor; only that thread may call the server or its hub.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "proto/limits.h"
#include "relay/address_list.h"
#include "relay/connection_counts.h"
#include "relay/hub.h"

namespace boost::asio {
class io_context;
}

namespace relay {

struct serverOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;                   // 0: the system picks one
  std::filesystem::path certFile, keyFile;  // both given: TLS
  std::filesystem::path webFolder;          // the viewer's files
  // Where the bindings of host IDs to their hosts' secrets are kept across
  // restarts; empty: in memory only.
  std::filesystem::path idFile;
  // A node of a cluster: the Redis that holds the cluster's directory
  // ("redis://HOST:PORT" and the like, see redisClient::parseUrl; the node
  // names itself with nodeName) and the prefix of the cluster's keys there.
  // No Redis: the relay runs alone and keeps everything in memory.
  std::string redisUrl;
  std::string redisPrefix = "velmora:";
  bool serveBench = false;  // also the benchmark page (bench.html and its script)
  // The pages allowed to open a WebSocket (Origin values such as
  // "https://relay.example"); empty: the relay's own, by the Host header.
  std::vector<std::string> origins;
  bool trace = false;  // see hub
  hubLimits limits;    // the routing's limits

  // Largest message either side may send: the host's own read limit.
  std::size_t messageLimit = proto::kMessageLimit;
  std::size_t helloLimit = 4096;
  // The most a registered host with no viewer attached has to say (its
  // answers and its quality level take tens of bytes); a longer message from
  // it, such as a frame sent just as its viewer left, is read and dropped.
  std::size_t unpairedLimit = 4096;
  // A message is read this much at a time at most, so that the buffer it is
  // read into grows only with the bytes that have arrived.
  std::size_t readPiece = 64 * 1024;
  // A connection stops reading while the peer it forwards to has more than
  // this queued; a queue that still grows past the hard limit closes its peer.
  std::size_t queueHigh = 8 * 1024 * 1024;
  std::size_t queueLimit = proto::kMessageLimit + 16 * 1024 * 1024;
  // The bytes all outgoing queues together may hold before the connections
  // feeding the heaviest ones stop reading; 0: no budget.
  std::size_t queuedBytesBudget = 256 * 1024 * 1024;
  std::chrono::milliseconds pingEvery{20000};
  // A connection's TLS handshake, and each of its HTTP requests, must be
  // done within this; then its first WebSocket message within helloTimeout.
  std::chrono::milliseconds handshakeTimeout{5000};
  std::chrono::milliseconds helloTimeout{5000};
  std::chrono::milliseconds idleTimeout{60000};  // nothing received, not even a pong
  std::chrono::milliseconds writeTimeout{30000};
  std::chrono::milliseconds probeTimeout{5000};
  // Open connections (page loads included) per source address (see
  // connectionCounts) and in all; one over a limit is turned away.
  connectionLimits connections;
  // New connections per source address: a burst of `acceptBurst`, then one
  // more per `acceptEvery`; zero `acceptBurst` counts nothing. One over
  // the rate is closed unanswered.
  unsigned acceptBurst = 120;
  std::chrono::milliseconds acceptEvery{100};
  // The load balancers in front of the relay: a connection from one of
  // them starts with a PROXY protocol v2 header, and the client it names is
  // the connection's address for every limit and log. Empty: none.
  addressList proxyFrom;
  // Who may read /metrics (by a connection's address as above); empty: no one.
  addressList metricsFrom;
  // This node's name among several behind one balancer ([a-z0-9-], 1 to 32):
  // WebSockets are also taken on /node/NAME/ws, the balancer's route to it.
  std::string nodeName;
  // How long a drain lets the viewings open run before it closes them.
  std::chrono::milliseconds drainGrace{30000};
  bool jsonLog = false;  // the program writes its log as one JSON object a line
};

class server {
 public:
  server(boost::asio::io_context& io, serverOptions options, std::function<void(std::string_view)> log);
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // Binds and starts accepting; returns an error text, empty on success.
  [[nodiscard]] std::string start();
  // Stops accepting and closes every connection.
  void stop();
  // Takes no new host or viewer from now on (see hub::drain), lets the
  // viewings open run for the drain grace and then closes what is left;
  // `drained` runs once no WebSocket connection is left.
  void drain(std::function<void()> drained);
  // Reads the certificate and key files again for the connections to come;
  // those open keep theirs. A file that cannot be used is logged and the
  // certificate in use kept.
  void reloadCertificate();
  [[nodiscard]] std::uint16_t port() const;
  [[nodiscard]] bool tls() const;
  [[nodiscard]] hub& routes();
  // While draining, /health answers 503, so that a balancer sends new
  // connections to the other nodes.
  void setDraining(bool draining);

 private:
  struct impl;
  std::shared_ptr<impl> impl_;
};

}  // namespace relay
