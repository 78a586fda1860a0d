// The relay's log as JSON lines: one object a line that a log collector
// can take apart, with the line's text as it is and what it names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "relay/json_log.h"
#include "relay_client.h"
#include "relay_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono;

const system_clock::time_point aMoment = sys_days(year(2026) / December / 17) + 20h + 1min + 2s + 123ms;

// Formats the text at the fixed moment and parses it with exceptions turned off, so malformed
// output becomes a discarded value that fails the callers' is_object checks instead of throwing.
// The newline check keeps each entry to exactly one physical line.
nlohmann::json jsonLine(const std::string& text) {
  const std::string line = relay::jsonLogLine(text, aMoment);
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one line: " << line;
  return nlohmann::json::parse(line, nullptr, false);
}

TEST(RelayJsonLog, EachLineIsAnObjectWithItsTimeEventAndText) {
  const nlohmann::json line = jsonLine("host registered: ID 123456789 from 127.0.0.1 (bound to its secret)");
  ASSERT_TRUE(line.is_object());
  EXPECT_EQ(line["time"], "2026-12-17T20:01:02.123Z");
  EXPECT_EQ(line["event"], "host_registered");
  EXPECT_EQ(line["text"], "host registered: ID 123456789 from 127.0.0.1 (bound to its secret)");
  EXPECT_EQ(line["id"], "123456789");
  EXPECT_EQ(line["address"], "127.0.0.1");
  // Checks that time is the first key and that every part is zero-padded. For example, month 1,
  // day 2, hour 3 and 6ms must appear as 01, 02, 03 and 006. The 35 characters are the opening
  // brace, the quoted key "time", the colon, the 24-character timestamp in quotes and the comma.
  EXPECT_EQ(relay::jsonLogLine("x", sys_days(year(1999) / January / 2) + 3h + 4min + 5s + 6ms).substr(0, 35),
            R"({"time":"1999-01-02T03:04:05.006Z",)");
}

// The lines as the relay writes them: each one's event, and the address,
// ID and request number it names.
TEST(RelayJsonLog, TheRelaysLinesGetTheirEventAndFields) {
  // An expected line: its event, plus every key beyond time, event and text. An empty map means
  // the line must carry no extra keys at all.
  struct row {
    std::string text;
    std::string event;
    std::map<std::string, std::string> fields;
  };
  const std::vector<row> rows = {
      {"host registered: ID 123456789 from 2001:db8::7",
       "host_registered",
       {{"id", "123456789"}, {"address", "2001:db8::7"}}},
      {"host ID 123456789 is already online; refused 10.0.0.2",
       "host_refused",
       {{"id", "123456789"}, {"address", "10.0.0.2"}}},
      {"host ID 123456789 is reserved for the address of its last host; refused 198.51.100.7",
       "host_refused",
       {{"id", "123456789"}, {"address", "198.51.100.7"}}},
      {"no room for another host from 10.0.0.3; refused ID 987654321",
       "host_over_limit",
       {{"address", "10.0.0.3"}, {"id", "987654321"}}},
      {"host 123456789 gone", "host_gone", {{"id", "123456789"}}},
      {"host 10.0.0.2 sent a text that is not a JSON object", "host_not_json", {{"address", "10.0.0.2"}}},
      {"host 123456789 ended the viewing", "viewing_ended_by_host", {{"id", "123456789"}}},
      {"viewer ::1 asks for 123456789 (request 12)",
       "request",
       {{"address", "::1"}, {"id", "123456789"}, {"request", "12"}}},
      {"viewer 10.0.0.9 asked for 123456789: not online",
       "viewer_no_host",
       {{"address", "10.0.0.9"}, {"id", "123456789"}}},
      {"viewer 10.0.0.9 asked for 123456789: busy", "viewer_busy", {{"address", "10.0.0.9"}, {"id", "123456789"}}},
      {"viewer 10.0.0.9 asked for 123456789: its last requests were refused or withdrawn; not asked yet",
       "viewer_held_back",
       {{"address", "10.0.0.9"}, {"id", "123456789"}}},
      {"viewer left 123456789", "viewer_left", {{"id", "123456789"}}},
      {"request 12 allowed", "request_allowed", {{"request", "12"}}},
      {"request 12 withdrawn", "request_withdrawn", {{"request", "12"}}},
      {"closing ::1: it does not keep up", "too_slow", {{"address", "::1"}}},
      {"turning away connections over the limit (4000 open in all, 3600 of them registered; the last from "
       "10.1.2.3)",
       "connections_turned_away",
       {{"address", "10.1.2.3"}}},
      {"host ID 123456789 from 10.0.0.2: the directory is unavailable; refused",
       "host_directory_unavailable",
       {{"id", "123456789"}, {"address", "10.0.0.2"}}},
      {"host ID 123456789 is held by another node now; closing its connection here",
       "host_held_elsewhere",
       {{"id", "123456789"}}},
      {"viewer 10.0.0.9 asked for 123456789: sent to node relay2",
       "viewer_sent_on",
       {{"address", "10.0.0.9"}, {"id", "123456789"}}},
      {"viewer ::1 asked for 123456789: the directory is unavailable",
       "viewer_directory_unavailable",
       {{"address", "::1"}, {"id", "123456789"}}},
      {"closing a connection from the balancer ::1: no PROXY protocol header",
       "balancer_header_missing",
       {{"address", "::1"}}},
      {"Redis cannot be reached: hosts and viewers that need the directory are refused; sessions go on",
       "redis_unreachable",
       {}},
      {"lost the connection to Redis at 127.0.0.1:6379: end of file", "redis_lost", {}},
      {"Redis answers: node relay1 is in the cluster", "redis_answers", {}},
      {"draining: 12 connections", "draining", {}},
      {"drained: closed 2 connections at the end of the grace", "drained", {}},
      {"listening wss://[::]:443/ws", "listening", {{"url", "wss://[::]:443/ws"}}},
      {"viewer https://[::]:443/", "page", {{"url", "https://[::]:443/"}}},
      {"<- clip (12 bytes)", "trace", {}},
      // a shape the formatter does not know: the text alone
      {"viewer 10.0.0.9 did something new", "log", {}},
      {"host registered", "log", {}},
  };
  for (const row& r : rows) {
    const nlohmann::json line = jsonLine(r.text);
    ASSERT_TRUE(line.is_object()) << r.text;
    EXPECT_EQ(line["event"], r.event) << r.text;
    EXPECT_EQ(line["text"], r.text);
    // Collects every key except the three standard ones, so both a missing field and an unexpected
    // extra field make the map comparison fail. get<std::string> also requires each extra value to
    // be a JSON string.
    std::map<std::string, std::string> fields;
    for (const auto& [key, value] : line.items())
      if (key != "time" && key != "event" && key != "text") fields[key] = value.get<std::string>();
    EXPECT_EQ(fields, r.fields) << r.text;
  }
}

// A trace line holds what a host sent: quotes, control characters and bytes
// that are not UTF-8 must still make one valid line.
TEST(RelayJsonLog, AnyTextMakesOneValidLine) {
  // The text mixes escaped quotes, a real newline, the control byte 0x01 and two bytes that are
  // not valid UTF-8. Together they exercise every kind of escaping the formatter must do.
  const std::string text = "<- {\"type\":\"note\",\"msg\":\"a\\tb\"}\n\x01\xff\xfe end";
  const nlohmann::json line = jsonLine(text);
  ASSERT_TRUE(line.is_object());
  const std::string back = line["text"];
  // Only the text up to 0x01 and the tail are compared, so the formatter may replace or drop the
  // invalid bytes between them. The newline must survive the round trip as an escape, since
  // jsonLine already checked that the raw line holds none.
  EXPECT_TRUE(back.starts_with("<- {\"type\":\"note\",\"msg\":\"a\\tb\"}\n\x01")) << back;
  EXPECT_TRUE(back.ends_with(" end")) << back;
  // The leading "<- " classes the line as a trace, matching the clip row in the table above, even
  // though the rest of the text looks like JSON.
  EXPECT_EQ(line["event"], "trace");
}

// The program with its options from a file, as a service runs it: every
// line it writes is a JSON object, and a host's secret or clipboard text is
// in none of them.
TEST(RelayJsonLog, TheProgramWritesJsonLinesAndNoSecrets) {
  const testing_support::tempDir folder("relay-json-log");
  // The config turns on JSON output and tracing, so the clip message below produces a trace line
  // that could leak its contents if the formatter copied them.
  const std::string config = folder.write("relay.conf", "# as a service runs it\nlog-format json\ntrace\n").string();
  relay_test::relayProcess relay({"--config", config});
  // A port of 0 is treated as a failed start, and the process output is printed to show why.
  ASSERT_NE(relay.port(), 0) << relay.output();
  const std::string secret = "kept-secret-0123456789abcdefghijklmnopqrstuvwxyz";
  const std::string clipboard = "the words on the clipboard";
  relay_test::client host;
  ASSERT_TRUE(host.connect(relay.port()));
  ASSERT_TRUE(host.text(R"({"role":"host","id":"123456789","secret":")" + secret + "\"}"));
  const std::string clip = R"({"type":"clip","s":")" + clipboard + "\"}";
  ASSERT_TRUE(host.text(clip));
  // The trace line gives only the message's size in bytes, the length of the whole clip JSON text,
  // never the words themselves.
  const std::string traced = "<- clip (" + std::to_string(clip.size()) + " bytes)";
  // Waiting for the closing quote, brace and newline ensures the trace line is fully written
  // before the output is read. It also requires text to be the last key, with its value ending the
  // object.
  ASSERT_TRUE(relay.waitForOutput(traced + "\"}\n")) << relay.output();

  std::istringstream lines(relay.output());
  std::string text;
  std::vector<nlohmann::json> read;
  while (std::getline(lines, text)) {
    read.push_back(nlohmann::json::parse(text, nullptr, false));
    ASSERT_TRUE(read.back().is_object()) << text;
    // value with an empty default turns a missing time key into an empty string, which fails the
    // pattern instead of throwing.
    EXPECT_TRUE(
        std::regex_match(read.back().value("time", ""), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << text;
    EXPECT_TRUE(read.back()["event"].is_string()) << text;
    EXPECT_TRUE(read.back()["text"].is_string()) << text;
  }
  // Returns the first line with the given event, or a null value when there is none. Indexing that
  // null value yields null, so a missing event fails the comparison rather than crashing.
  auto withEvent = [&](const std::string& event) {
    for (const nlohmann::json& line : read)
      if (line["event"] == event) return line;
    return nlohmann::json();
  };
  // The listening line's url field carries the actual bound port, which the test reads back from
  // the process.
  EXPECT_EQ(withEvent("listening")["url"], "ws://127.0.0.1:" + std::to_string(relay.port()) + "/ws");
  const nlohmann::json registered = withEvent("host_registered");
  EXPECT_EQ(registered["id"], "123456789") << relay.output();
  EXPECT_EQ(registered["address"], "127.0.0.1");
  EXPECT_EQ(withEvent("trace")["text"], traced);
  // Searches the raw output rather than the parsed lines, so an escaped or truncated copy of the
  // secret or clipboard text in any field would still be found.
  EXPECT_EQ(relay.output().find(secret), std::string::npos);
  EXPECT_EQ(relay.output().find(clipboard), std::string::npos);
}

}  // namespace
