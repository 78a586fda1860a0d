// What the relay counts for its operators, and its rendering in the
// Prometheus text format for /metrics. The counters only grow (a scraper
// takes their rates); what is true now (hosts online, open connections)
// is read from its owners when a page is rendered.
//
// On the relay's one network thread: the hub, the sessions and the
// listener count into one of these, kept in the session context.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace relay {

struct relayMetrics {
  // A viewer the host's user allowed: one session begun.
  std::uint64_t sessionsBegun = 0;
  // Message bytes forwarded each way.
  std::uint64_t bytesToViewers = 0;
  std::uint64_t bytesToHosts = 0;
  // New connections closed or refused at once for being over a limit.
  std::uint64_t turnedAway = 0;
  // The directory's store (zero until there is one): its last round trip
  // and the errors met.
  double redisRoundTripSeconds = 0;
  std::uint64_t redisErrors = 0;

  // A WebSocket closed by the relay with one of its close codes that
  // refuses something (a hello, a registration, a request, a peer that
  // broke a rule); the codes that end a session normally are not counted.
  void refused(std::uint16_t closeCode);
  [[nodiscard]] std::uint64_t refusals(std::uint16_t closeCode) const;

  // One count per refusing close code (relay_metrics.cpp lists them).
  std::array<std::uint64_t, 10> refusalCounts{};
};

// What is true at the time of a scrape.
struct relayGauges {
  std::size_t hostsOnline = 0;
  std::size_t viewersAttached = 0;
  std::size_t requestsPending = 0;
  std::size_t connectionsOpen = 0;
  std::size_t queuedBytes = 0;  // of the queue budget
};

// The Prometheus text exposition (version 0.0.4) of both.
[[nodiscard]] std::string renderMetrics(const relayMetrics& counted, const relayGauges& now);

// The content type that goes with it.
inline constexpr const char* metricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace relay
