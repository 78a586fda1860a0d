// Stopping without cutting viewings short: the relay takes no new host or
// viewer, lets the viewings open run for a grace time, then closes what is
// left with the close code that tells a host to dial again.
//
// On the relay's one network thread.
#pragma once

#include <functional>
#include <memory>

#include "relay/beast_aliases.h"

namespace relay {

struct sessionContext;

// Drains the relay's WebSocket sessions; `drained` runs once none is left,
// at most the drain grace plus the time a closing handshake may take after
// the start. Logs one line as it starts and one as it ends.
aliases::net::awaitable<void> drainSessions(std::shared_ptr<sessionContext> context, std::function<void()> drained);

}  // namespace relay
