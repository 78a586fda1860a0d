// One HTTP connection of the relay: the viewer's files, the health check
// of a balancer (/health), the metrics for the addresses allowed them
// (/metrics), and the upgrade to a WebSocket on /ws (or the node's own
// route) for pages of the relay's own origin. A connection over a limit is
// told so in its first answer and closed.
//
// On the relay's one network thread.
#pragma once

#include <memory>
#include <string>

#include "relay/beast_aliases.h"
#include "relay/connection_counts.h"

namespace relay {

struct sessionContext;

// `place` is the connection's share of the counts; none: it is over a
// limit, and is turned away.
aliases::net::awaitable<void> serveHttp(aliases::plainStream stream, std::string address,
                                        std::shared_ptr<connectionCounts::place> place,
                                        std::shared_ptr<sessionContext> context);
aliases::net::awaitable<void> serveHttp(aliases::tlsStream stream, std::string address,
                                        std::shared_ptr<connectionCounts::place> place,
                                        std::shared_ptr<sessionContext> context);

}  // namespace relay
