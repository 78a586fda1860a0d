// One HTTP connection of the relay: the viewer's files, and the upgrade to
// a WebSocket on /ws for pages of the relay's own origin. A connection
// over a limit is told so in its first answer and closed.
//
// On the relay's one network thread.
#pragma once

#include <memory>
#include <string>

#include "relay/beast_aliases.h"

namespace relay {

struct sessionContext;

aliases::net::awaitable<void> serveHttp(aliases::plainStream stream, std::string address, bool turnedAway,
                                        std::shared_ptr<sessionContext> context);
aliases::net::awaitable<void> serveHttp(aliases::tlsStream stream, std::string address, bool turnedAway,
                                        std::shared_ptr<sessionContext> context);

}  // namespace relay
