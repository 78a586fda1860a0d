// One WebSocket connection of the relay, host or viewer, as the hub sees it
// (a link): its outgoing queue with its bound and its share of the relay's
// budget, its pings and its silence, and the reading that pauses while the
// connection it forwards to is behind.
//
// On the relay's one network thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "relay/beast_aliases.h"
#include "relay/connection_counts.h"
#include "relay/link.h"
#include "relay/queue_budget.h"
#include "relay/relay_metrics.h"
#include "relay/server.h"
#include "relay/silence_watch.h"

namespace relay {

struct sessionContext;

// One queued outgoing message, or a ping or the closing message.
struct outgoing {
  enum class kind { text, binary, ping, close } k;
  std::string data;  // payload, or the close reason
  std::uint16_t code = 0;
  [[nodiscard]] std::size_t cost() const { return data.size() + 64; }
};

// The part of a session that does not depend on TLS.
class websocketSession : public link, public std::enable_shared_from_this<websocketSession> {
 public:
  websocketSession(const aliases::net::any_io_executor& ex, std::string address, const serverOptions& options,
                   std::shared_ptr<queueBudget> budget, std::function<void(std::string_view)> log,
                   relayMetrics& metrics);
  ~websocketSession() override;

  void sendText(std::string text) override { push({outgoing::kind::text, std::move(text)}); }
  void sendBinary(std::string data) override { push({outgoing::kind::binary, std::move(data)}); }
  void close(std::uint16_t code, std::string_view reason) override;
  const std::string& address() const override { return address_; }

  [[nodiscard]] std::size_t queued() const { return queuedBytes_; }
  [[nodiscard]] bool ended() const { return ended_; }
  // Wakes when the queue has drained below half its high mark, or the
  // connection has ended.
  aliases::net::awaitable<void> waitDrained();
  virtual void shutdownNow() = 0;

 protected:
  void push(outgoing item);
  void enqueue(outgoing item);
  outgoing takeNext();
  // Nothing more will be written: what waits is let go.
  void dropQueue();
  void writerEnded();
  void ending();

  const serverOptions options_;
  std::shared_ptr<queueBudget> budget_;
  std::function<void(std::string_view)> log_;
  relayMetrics& metrics_;  // the closes it sends count as refusals
  std::string address_;
  std::deque<outgoing> out_;
  std::size_t queuedBytes_ = 0;
  bool closing_ = false;     // a close is queued or sent; nothing more is queued
  bool ended_ = false;       // the read side has ended
  bool writerDone_ = false;  // the write side has ended
  bool probing_ = false;
  // What was last heard from the peer; paused while it is not read (its
  // partner's queue is full, or the relay's budget spent).
  silenceWatch watch_;
  aliases::net::steady_timer wake_;
  aliases::net::steady_timer drained_;
};

// Runs a session on a connection whose request asked for the upgrade,
// until it ends; the context keeps it among the live ones. `place` is the
// connection's share of the counts, which registering moves.
aliases::net::awaitable<void> runWebSocket(aliases::plainStream stream, aliases::request request, std::string address,
                                           std::shared_ptr<connectionCounts::place> place,
                                           std::shared_ptr<sessionContext> context);
aliases::net::awaitable<void> runWebSocket(aliases::tlsStream stream, aliases::request request, std::string address,
                                           std::shared_ptr<connectionCounts::place> place,
                                           std::shared_ptr<sessionContext> context);

}  // namespace relay
