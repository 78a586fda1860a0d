// The metrics page as a Prometheus scraper reads it: every sample under
// its family's HELP and TYPE, counters named _total, and the refusals by
// the name of their close code.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "proto/close_codes.h"
#include "relay/relay_metrics.h"

namespace {

namespace codes = proto::closeCodes;

TEST(RelayMetrics, RenderedInTheTextFormat) {
  relay::relayMetrics counted;
  counted.sessionsBegun = 3;
  counted.bytesToViewers = 123456789012;
  counted.bytesToHosts = 42;
  counted.turnedAway = 7;
  counted.redisRoundTripSeconds = 0.0025;
  counted.refused(codes::kTooMany);
  counted.refused(codes::kTooMany);
  counted.refused(codes::kIdOnline);
  counted.refused(codes::kKicked);    // ends a session: no refusal
  counted.refused(codes::kHostGone);  // neither
  const relay::relayGauges now{
      .hostsOnline = 5, .viewersAttached = 2, .requestsPending = 1, .connectionsOpen = 9, .queuedBytes = 4096};
  const std::string page = relay::renderMetrics(counted, now);

  for (const char* line : {
           "relay_hosts_online 5",
           "relay_viewers_attached 2",
           "relay_requests_pending 1",
           "relay_sessions_begun_total 3",
           R"(relay_forwarded_bytes_total{direction="host_to_viewer"} 123456789012)",
           R"(relay_forwarded_bytes_total{direction="viewer_to_host"} 42)",
           R"(relay_refusals_total{reason="tooMany",code="4420"} 2)",
           R"(relay_refusals_total{reason="idOnline",code="4409"} 1)",
           R"(relay_refusals_total{reason="noHello",code="4408"} 0)",
           "relay_connections_turned_away_total 7",
           "relay_connections_open 9",
           "relay_queued_bytes 4096",
           "relay_redis_round_trip_seconds 0.0025",
           "relay_redis_errors_total 0",
       })
    EXPECT_NE(page.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << page;
  EXPECT_EQ(page.find("4000"), std::string::npos) << page;
  EXPECT_EQ(page.find("4410"), std::string::npos) << page;
  EXPECT_EQ(counted.refusals(codes::kTooMany), 2u);
  EXPECT_EQ(counted.refusals(codes::kKicked), 0u);

  // Each sample's name has had its HELP and TYPE (in that order) just
  // before its family's first sample; a counter's name ends in _total.
  std::istringstream lines(page);
  std::string line, helped, typed, type;
  std::set<std::string> families;
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    if (line.starts_with("# HELP ")) {
      helped = line.substr(7, line.find(' ', 7) - 7);
      continue;
    }
    if (line.starts_with("# TYPE ")) {
      std::istringstream fields(line.substr(7));
      fields >> typed >> type;
      EXPECT_EQ(typed, helped) << line;
      EXPECT_TRUE(type == "counter" || type == "gauge") << line;
      EXPECT_EQ(type == "counter", typed.ends_with("_total")) << line;
      EXPECT_TRUE(families.insert(typed).second) << "one TYPE per family: " << typed;
      continue;
    }
    const std::string name = line.substr(0, line.find_first_of("{ "));
    EXPECT_EQ(name, typed) << line;
    const std::string value = line.substr(line.rfind(' ') + 1);
    EXPECT_NO_THROW(std::stod(value)) << line;
  }
  EXPECT_EQ(families.size(), 11u);
}

}  // namespace
