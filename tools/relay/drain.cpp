#include "relay/drain.h"

#include <algorithm>
#include <string>

#include "relay/session_context.h"
#include "relay/websocket_session.h"

namespace relay {

using namespace aliases;

namespace {

// Waits until no session runs or the time comes; false for the time.
net::awaitable<bool> allEnded(sessionContext& context, clock::time_point until) {
  while (context.running > 0) {
    if (clock::now() >= until) co_return false;
    // Every session that ends cancels this wait.
    context.sessionEnded.expires_at(until);
    beast::error_code ignored;
    co_await context.sessionEnded.async_wait(withEC(ignored));
  }
  co_return true;
}

}  // namespace

net::awaitable<void> drainSessions(std::shared_ptr<sessionContext> context, std::function<void()> drained) {
  context->draining = true;
  context->log("draining: " + std::to_string(context->running) + " connections");
  context->routes.drain();
  if (co_await allEnded(*context, clock::now() + context->options.drainGrace)) {
    context->log("drained");
    drained();
    co_return;
  }
  const std::size_t left = context->running;
  for (const auto& weak : context->sessions)
    if (auto session = weak.lock(); session && !session->ended())
      session->close(closeCode::kRestart, "service restart");
  // The peers answer the close, or are dropped when they do not within the
  // time a ping gets.
  co_await allEnded(*context, clock::now() + context->options.probeTimeout);
  context->log("drained: closed " + std::to_string(left) + " connections at the end of the grace");
  drained();
}

}  // namespace relay
