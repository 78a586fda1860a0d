/*
 * Counts refusals by their close code and renders the relay's counters and current values as a
 * Prometheus text page. The refusals table gives each refusing close code a slot in refusalCounts,
 * and its size is taken from that array's, so the two cannot differ in length. refused and
 * refusals find a code's slot with slotOf, and a code missing from the table is skipped.
 * renderMetrics writes each family as a HELP and TYPE pair followed by its samples, taking
 * counters from relayMetrics and current values from relayGauges.
 */
#include "relay/relay_metrics.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <tuple>

#include "proto/close_codes.h"

namespace relay {
namespace {

namespace codes = proto::closeCodes;

// One row of the table: a close code and the name that goes into its reason label.
struct refusal {
  std::uint16_t code;
  std::string_view reason;  // the close code's name, as the viewer's protocol file has it
};

// The close codes that refuse something. Kicked (the host's user ended the
// viewing) and host gone end a session that was under way.
constexpr std::array<refusal, std::tuple_size_v<decltype(relayMetrics::refusalCounts)>> refusals = {{
    {codes::kNotJson, "notJson"},
    {codes::kTooSlow, "tooSlow"},
    {codes::kTooBig, "tooBig"},
    {codes::kBadHello, "badHello"},
    {codes::kDenied, "denied"},
    {codes::kNoHost, "noHost"},
    {codes::kNoHello, "noHello"},
    {codes::kIdOnline, "idOnline"},
    {codes::kTooMany, "tooMany"},
    {codes::kBusy, "busy"},
}};

// Linear search over the table. A code not in it, such as one that ends a session normally,
// returns refusals.size(), which is 10. Callers must treat that as no slot before indexing.
std::size_t slotOf(std::uint16_t code) {
  auto found = std::find_if(refusals.begin(), refusals.end(), [&](const refusal& r) { return r.code == code; });
  return static_cast<std::size_t>(found - refusals.begin());
}

// Builds the page by appending lines in the order of the calls. take moves the text out, so it is
// called once, when the page is done.
class page {
 public:
  void family(std::string_view name, std::string_view type, std::string_view help) {
    text_.append("# HELP ").append(name).append(" ").append(help).append("\n");
    text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
  }
  void sample(std::string_view name, std::uint64_t value, std::string_view labels = {}) {
    text_.append(name).append(labels).append(" ").append(std::to_string(value)).append("\n");
  }
  // to_chars writes the shortest form that reads back as the same double. If it fails, the sample
  // is written with an empty value rather than unterminated digits.
  void sample(std::string_view name, double value) {
    char digits[32];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(name).append(" ").append(digits, ec == std::errc{} ? end : digits).append("\n");
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

// Codes outside the table are ignored, so a normal close never counts as a refusal.
void relayMetrics::refused(std::uint16_t closeCode) {
  if (const std::size_t slot = slotOf(closeCode); slot < refusalCounts.size()) ++refusalCounts[slot];
}

// Zero for a code that is not counted.
std::uint64_t relayMetrics::refusals(std::uint16_t closeCode) const {
  const std::size_t slot = slotOf(closeCode);
  return slot < refusalCounts.size() ? refusalCounts[slot] : 0;
}

std::string renderMetrics(const relayMetrics& counted, const relayGauges& now) {
  page p;
  p.family("relay_hosts_online", "gauge", "Hosts registered on this relay.");
  p.sample("relay_hosts_online", now.hostsOnline);
  p.family("relay_viewers_attached", "gauge", "Viewers their host's user allowed, attached now.");
  p.sample("relay_viewers_attached", now.viewersAttached);
  p.family("relay_requests_pending", "gauge", "Viewers waiting for their host's user to answer.");
  p.sample("relay_requests_pending", now.requestsPending);
  p.family("relay_sessions_begun_total", "counter", "Viewers allowed by their host's user.");
  p.sample("relay_sessions_begun_total", counted.sessionsBegun);
  p.family("relay_forwarded_bytes_total", "counter", "Message bytes forwarded between hosts and viewers.");
  // Both directions share one family and are told apart only by the direction label.
  p.sample("relay_forwarded_bytes_total", counted.bytesToViewers, R"({direction="host_to_viewer"})");
  p.sample("relay_forwarded_bytes_total", counted.bytesToHosts, R"({direction="viewer_to_host"})");
  p.family("relay_refusals_total", "counter", "WebSockets the relay closed to refuse something, by close code.");
  // One sample per table row, in table order. Index i pairs refusalCounts[i] with refusals[i], and
  // each label carries the reason name and the decimal close code, including codes still at zero.
  for (std::size_t i = 0; i < refusals.size(); ++i)
    p.sample("relay_refusals_total", counted.refusalCounts[i],
             std::string(R"({reason=")") + std::string(refusals[i].reason) + R"(",code=")" +
                 std::to_string(refusals[i].code) + R"("})");
  p.family("relay_connections_turned_away_total", "counter",
           "New connections refused for being over a limit of their address or of the relay.");
  p.sample("relay_connections_turned_away_total", counted.turnedAway);
  p.family("relay_connections_open", "gauge", "Open connections, page loads included.");
  p.sample("relay_connections_open", now.connectionsOpen);
  p.family("relay_queued_bytes", "gauge", "Bytes waiting in the outgoing queues, counted against the queue budget.");
  p.sample("relay_queued_bytes", now.queuedBytes);
  p.family("relay_redis_round_trip_seconds", "gauge", "The last round trip to the directory's store.");
  p.sample("relay_redis_round_trip_seconds", counted.redisRoundTripSeconds);
  p.family("relay_redis_errors_total", "counter", "Errors met talking to the directory's store.");
  p.sample("relay_redis_errors_total", counted.redisErrors);
  return p.take();
}

}  // namespace relay
