// What every connection of a relay shares: the options, the log, the
// routing (hub), the viewer's files, the queue budget, the TLS context, the
// connection counts, what is counted for /metrics and the WebSocket
// sessions alive, so that the server can end them all.
//
// On the relay's one network thread, like everything of the server.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relay/beast_aliases.h"
#include "relay/connection_counts.h"
#include "relay/hub.h"
#include "relay/queue_budget.h"
#include "relay/relay_metrics.h"
#include "relay/server.h"
#include "relay/web_files.h"

namespace relay {

class websocketSession;
class redisRegistry;

struct sessionContext {
  sessionContext(const aliases::net::any_io_executor& ex, serverOptions o, std::function<void(std::string_view)> l);

  // Sets up TLS when the options name a certificate and a key; an error
  // text, empty on success.
  [[nodiscard]] std::string setUpTls();
  // Reads the certificate and key again into a TLS context of their own,
  // which new connections take from then on; an error text (the context in
  // use stays), empty on success.
  [[nodiscard]] std::string reloadTls();
  // Keeps a session in the list of those alive.
  void keep(const std::shared_ptr<websocketSession>& session);
  // A session kept has ended: it no longer counts as running.
  void finished();
  // Ends every session alive.
  void endAll();
  // A node of a cluster joins it (the hub exists now to answer the others).
  void joinCluster();

  serverOptions options;
  std::function<void(std::string_view)> log;
  redisRegistry* cluster = nullptr;  // a node of a cluster: its registry, which `routes` owns
  hub routes;
  webFiles files;
  std::shared_ptr<queueBudget> budget;
  // Each TLS connection keeps the context it was made with for its life,
  // so that a certificate read again takes only the connections after it.
  std::shared_ptr<aliases::ssl::context> tls;
  std::vector<std::weak_ptr<websocketSession>> sessions;
  std::size_t running = 0;  // sessions kept that have not ended
  // Woken (cancelled) whenever a session ends, for whoever waits for that.
  aliases::net::steady_timer sessionEnded;
  aliases::clock::time_point lastOriginLog{};
  // The open connections, counted per address (the listener enters them).
  std::shared_ptr<connectionCounts> counts;
  relayMetrics metrics;
  // Set while the relay winds down: it takes no new sessions, and says so
  // to a balancer's health checks.
  bool draining = false;
};

}  // namespace relay
