// The relay's command line: values to where they belong, and a clear word
// for what cannot be taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "relay/options.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Turns a parse that should succeed into a commandLine. A returned problem string is reported as a
// non-fatal failure, and a default commandLine comes back in its place, so the caller's
// expectations still run and fail against the defaults.
relay::commandLine parsed(const std::vector<std::string>& args) {
  // The result holds either the parsed commandLine or, when an argument cannot be taken, a string
  // that says why.
  auto result = relay::parseCommandLine(args);
  if (auto* problem = std::get_if<std::string>(&result)) ADD_FAILURE() << *problem;
  // Calling std::get on the wrong alternative would throw std::bad_variant_access, so the failed
  // case falls back to a default-constructed value.
  return std::holds_alternative<relay::commandLine>(result) ? std::get<relay::commandLine>(result)
                                                            : relay::commandLine{};
}

// Gives one of each option and checks the field it lands in, including the unit conversions.
// Minutes become a chrono duration, milliseconds stay milliseconds, and MiB become bytes. Two zero
// counts are accepted here even though other counts reject zero in the table further down.
TEST(RelayCommandLine, ValuesGoWhereTheyBelong) {
  const relay::commandLine line = parsed({"--listen",
                                          "::",
                                          "--port",
                                          "8443",
                                          "--cert",
                                          "c.pem",
                                          "--key",
                                          "k.pem",
                                          "--id-file",
                                          "/var/lib/relay/ids",
                                          "--origin",
                                          "https://a.example",
                                          "--origin",
                                          "https://b.example",
                                          "--reserve-minutes",
                                          "10",
                                          "--hellos-per-address",
                                          "0",
                                          "--hello-every-ms",
                                          "250",
                                          "--ask-pause-ms",
                                          "100",
                                          "--ask-pause-max-ms",
                                          "900",
                                          "--ping-every-ms",
                                          "500",
                                          "--idle-ms",
                                          "3000",
                                          "--unregistered-per-address",
                                          "5",
                                          "--registered-per-address",
                                          "7",
                                          "--connections",
                                          "70",
                                          "--accepts-per-address",
                                          "0",
                                          "--accept-every-ms",
                                          "40",
                                          "--queue-budget-mib",
                                          "3",
                                          "--node",
                                          "relay-2",
                                          "--proxy-from",
                                          "10.0.0.5,10.0.1.0/24",
                                          "--proxy-from",
                                          "2001:db8::/64",
                                          "--metrics-from",
                                          "192.0.2.9",
                                          "--log-format",
                                          "json",
                                          "--drain-grace",
                                          "45",
                                          "--bench"});
  // The server settings sit in line.server. Only the console flag stays on the commandLine itself.
  const relay::serverOptions& o = line.server;
  EXPECT_EQ(o.address, "::");
  EXPECT_EQ(o.port, 8443);
  EXPECT_EQ(o.certFile, "c.pem");
  EXPECT_EQ(o.keyFile, "k.pem");
  EXPECT_EQ(o.idFile, "/var/lib/relay/ids");
  // --origin may repeat, and each value is appended in the order given.
  EXPECT_EQ(o.origins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_EQ(o.limits.reserveFor, 10min);
  // A hello burst of zero is taken as a value, not refused.
  EXPECT_EQ(o.limits.helloBurst, 0u);
  EXPECT_EQ(o.limits.helloEvery, 250ms);
  EXPECT_EQ(o.limits.askPause, 100ms);
  EXPECT_EQ(o.limits.askPauseMax, 900ms);
  EXPECT_EQ(o.pingEvery, 500ms);
  EXPECT_EQ(o.idleTimeout, 3000ms);
  // The per-address options fill the connections' per-key counts, and --connections fills the
  // overall count.
  EXPECT_EQ(o.connections.unregisteredPerKey, 5u);
  EXPECT_EQ(o.connections.registeredPerKey, 7u);
  EXPECT_EQ(o.connections.inAll, 70u);
  // --accepts-per-address 0 is accepted, but --accept-every-ms 0 is refused in the rejection table
  // below.
  EXPECT_EQ(o.acceptBurst, 0u);
  EXPECT_EQ(o.acceptEvery, 40ms);
  // 3 MiB is 3 * 1024 * 1024 = 3145728 bytes.
  EXPECT_EQ(o.queuedBytesBudget, 3u * 1024 * 1024);
  EXPECT_EQ(o.nodeName, "relay-2");
  for (const char* balancer : {"10.0.0.5", "10.0.1.200", "2001:db8::7"})
    EXPECT_TRUE(o.proxyFrom.contains(balancer)) << balancer;
  EXPECT_FALSE(o.proxyFrom.contains("10.0.0.6"));
  EXPECT_TRUE(o.metricsFrom.contains("192.0.2.9"));
  EXPECT_FALSE(o.metricsFrom.contains("10.0.0.5"));
  // --log-format json sets jsonLog, and any other accepted format leaves it false.
  EXPECT_TRUE(o.jsonLog);
  EXPECT_EQ(o.drainGrace, 45s);
  // --bench sets serveBench. trace and console are not given and stay false.
  EXPECT_TRUE(o.serveBench);
  EXPECT_FALSE(o.trace);
  EXPECT_FALSE(line.console);
}

// With no arguments every field equals a default-constructed serverOptions. The drain grace is
// also pinned to 30 seconds outright.
TEST(RelayCommandLine, NothingGivenKeepsTheDefaults) {
  const relay::commandLine line = parsed({});
  const relay::serverOptions defaults;
  EXPECT_EQ(line.server.address, defaults.address);
  EXPECT_EQ(line.server.idleTimeout, defaults.idleTimeout);
  EXPECT_EQ(line.server.connections.inAll, defaults.connections.inAll);
  EXPECT_FALSE(line.server.jsonLog);
  EXPECT_EQ(line.server.drainGrace, 30s);
  // The folder stays empty after parsing, so filling it is left to the program.
  EXPECT_TRUE(line.server.webFolder.empty()) << "the program fills in its own folder";
  EXPECT_TRUE(line.server.proxyFrom.empty()) << "no balancer is believed unless named";
  EXPECT_TRUE(line.server.metricsFrom.empty());
  EXPECT_EQ(line.server.nodeName, "");
}

// A cluster node gives its name and a Redis URL. The URL is kept exactly as written, password and
// database number included.
TEST(RelayCommandLine, ANodeOfAClusterNamesItselfAndItsRedis) {
  const relay::commandLine line =
      parsed({"--node", "eu-2", "--redis", "redis://:pw@10.0.0.5:6380/1", "--redis-prefix", "support:"});
  EXPECT_EQ(line.server.nodeName, "eu-2");
  EXPECT_EQ(line.server.redisUrl, "redis://:pw@10.0.0.5:6380/1");
  EXPECT_EQ(line.server.redisPrefix, "support:");
  // Without --redis the URL stays empty.
  EXPECT_EQ(parsed({}).server.redisUrl, "") << "alone by default";
}

// Both --console and --control turn on trace. --control also keeps the FIFO path in
// commandLine.control.
TEST(RelayCommandLine, TheConsoleTracesTheHostsMessages) {
  EXPECT_TRUE(parsed({"--console"}).server.trace);
  relay::commandLine fifo = parsed({"--control", "/run/relay.fifo"});
  EXPECT_EQ(fifo.control, "/run/relay.fifo");
  EXPECT_TRUE(fifo.server.trace);
}

// Each row is an argument list that must be refused, with the exact message expected. Numbers are
// refused when they carry a sign, trailing characters or a zero where zero is not allowed, or when
// they are one past a range. Node names are refused when they hold capitals, underscores or
// slashes, are empty, or run to 33 characters. --trace takes no value, so a following "yes" is
// read as an unknown option. The --redis scheme row's message leaves out the value, which carries
// a password.
TEST(RelayCommandLine, WhatCannotBeTakenIsSaid) {
  struct row {
    std::vector<std::string> args;
    std::string problem;
  };
  const std::vector<row> rows = {
      {{"--nothing"}, "unknown option: --nothing"},
      {{"--port"}, "--port needs a value"},
      {{"--port", "65536"}, "not a value for --port: 65536"},
      {{"--port", "80x"}, "not a value for --port: 80x"},
      {{"--port", "-1"}, "not a value for --port: -1"},
      {{"--idle-ms", "0"}, "not a value for --idle-ms: 0"},
      {{"--ping-every-ms", "86400001"}, "not a value for --ping-every-ms: 86400001"},
      {{"--connections", "0"}, "not a value for --connections: 0"},
      {{"--unregistered-per-address", "0"}, "not a value for --unregistered-per-address: 0"},
      {{"--registered-per-address", "1000001"}, "not a value for --registered-per-address: 1000001"},
      {{"--accepts-per-address", "-1"}, "not a value for --accepts-per-address: -1"},
      {{"--accept-every-ms", "0"}, "not a value for --accept-every-ms: 0"},
      {{"--connections-per-address", "128"}, "unknown option: --connections-per-address"},
      {{"--reserve-minutes", "10081"}, "not a value for --reserve-minutes: 10081"},
      {{"--queue-budget-mib", "1048577"}, "not a value for --queue-budget-mib: 1048577"},
      {{"port", "80"}, "unknown option: port"},
      {{"--node", "Relay1"}, "not a value for --node: Relay1"},
      {{"--node", ""}, "not a value for --node: "},
      {{"--node", "a_b"}, "not a value for --node: a_b"},
      {{"--node", "a/b"}, "not a value for --node: a/b"},
      {{"--node", std::string(33, 'n')}, "not a value for --node: " + std::string(33, 'n')},
      {{"--proxy-from"}, "--proxy-from needs a value"},
      {{"--proxy-from", "balancer.example"}, "not a value for --proxy-from: balancer.example"},
      {{"--proxy-from", "10.0.0.0/33"}, "not a value for --proxy-from: 10.0.0.0/33"},
      {{"--metrics-from", "10.0.0.1,"}, "not a value for --metrics-from: 10.0.0.1,"},
      {{"--trace", "yes"}, "unknown option: yes"},
      {{"--log-format", "xml"}, "not a value for --log-format: xml"},
      {{"--drain-grace", "-1"}, "not a value for --drain-grace: -1"},
      {{"--drain-grace", "86401"}, "not a value for --drain-grace: 86401"},
      {{"--config"}, "--config needs a value"},
      {{"--config", "a.conf", "--config", "b.conf"}, "--config is given twice"},
      {{"--redis", "redis://127.0.0.1"}, "--redis needs --node NAME: the node's name"},
      {{"--redis", "http://:secret@10.0.0.5"}, "not a value for --redis"},
      {{"--node", "a", "--redis", "redis://127.0.0.1", "--id-file", "ids"},
       "--id-file is for a relay on its own: with --redis the ID bindings live in Redis"},
      {{"--redis-prefix", "a b"}, "not a value for --redis-prefix: a b"},
  };
  // ASSERT_TRUE stops the test at the first row that parses. Without that stop, std::get would
  // throw on the string that is not there.
  for (const row& r : rows) {
    auto result = relay::parseCommandLine(r.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << r.problem;
    EXPECT_EQ(std::get<std::string>(result), r.problem);
  }
}

// The options of a configuration file, read before the command line.
std::variant<relay::commandLine, std::string> parsedWithConfig(const std::string& text,
                                                               std::vector<std::string> args = {}) {
  // The temporary folder lives only for this call. parseCommandLine reads the file before
  // returning, so the file is gone only after it has been read.
  const testing_support::tempDir folder("relay-config");
  // --config goes at the front, so the extra arguments come after it. The test below checks that
  // position does not matter.
  args.insert(args.begin(), {"--config", folder.write("relay.conf", text).string()});
  return relay::parseCommandLine(args);
}

// The file format is one option per line, the name then whitespace then the rest of the line as
// its value. Leading and trailing blanks, tabs, CRLF endings, blank lines and comment lines
// (indented ones included) are handled. A bare name such as "trace" is a flag, and the last line
// needs no newline.
TEST(RelayCommandLine, AConfigFileGivesTheOptionsAndTheCommandLineOverridesThem) {
  const std::string text =
      "# the relay of the support team\n"
      "\n"
      "listen ::\n"
      "port 443\n"
      "   cert /etc/velmora-relay/tls/cert.pem\n"
      "key\t/etc/velmora-relay/tls/key.pem   \n"
      "id-file /var/lib/velmora relay/ids\n"  // a value is the rest of the line
      "origin https://a.example\n"
      "origin https://b.example\r\n"
      "    # indented comment\n"
      "log-format json\n"
      "drain-grace 40\n"
      "connections 9000\n"
      "trace\n"
      "idle-ms 3000";  // no newline at the end
  // With no command-line arguments besides --config, every value comes from the file.
  auto result = parsedWithConfig(text);
  ASSERT_TRUE(std::holds_alternative<relay::commandLine>(result)) << std::get<std::string>(result);
  const relay::serverOptions& o = std::get<relay::commandLine>(result).server;
  EXPECT_EQ(o.address, "::");
  EXPECT_EQ(o.port, 443);
  EXPECT_EQ(o.certFile, "/etc/velmora-relay/tls/cert.pem");
  EXPECT_EQ(o.keyFile, "/etc/velmora-relay/tls/key.pem");
  // The space inside the path survives because only the ends of a value are trimmed.
  EXPECT_EQ(o.idFile, "/var/lib/velmora relay/ids");
  EXPECT_EQ(o.origins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_TRUE(o.jsonLog);
  EXPECT_EQ(o.drainGrace, 40s);
  EXPECT_EQ(o.connections.inAll, 9000u);
  EXPECT_TRUE(o.trace);
  EXPECT_EQ(o.idleTimeout, 3000ms);

  // The command line wins, wherever --config stands on it; its origins
  // replace the file's list rather than adding to it.
  result = parsedWithConfig(text, {"--port", "8443", "--origin", "https://c.example", "--log-format", "text"});
  // The same file is now combined with command-line options that overlap it.
  ASSERT_TRUE(std::holds_alternative<relay::commandLine>(result)) << std::get<std::string>(result);
  const relay::serverOptions& over = std::get<relay::commandLine>(result).server;
  EXPECT_EQ(over.port, 8443);
  // The command line's single origin replaces both of the file's origins.
  EXPECT_EQ(over.origins, (std::vector<std::string>{"https://c.example"}));
  // --log-format text clears the jsonLog the file set.
  EXPECT_FALSE(over.jsonLog);
  EXPECT_EQ(over.address, "::") << "what the command line does not give stays the file's";
  // --config stands in the middle here. The --port before it still beats the file's port, and the
  // --idle-ms after it still applies.
  const testing_support::tempDir folder("relay-config-order");
  auto before = relay::parseCommandLine(
      {"--port", "8443", "--config", folder.write("relay.conf", "port 443\n").string(), "--idle-ms", "500"});
  ASSERT_TRUE(std::holds_alternative<relay::commandLine>(before));
  EXPECT_EQ(std::get<relay::commandLine>(before).server.port, 8443);
  EXPECT_EQ(std::get<relay::commandLine>(before).server.idleTimeout, 500ms);
}

TEST(RelayCommandLine, WhatAConfigFileCannotGiveIsSaidWithItsLine) {
  struct row {
    std::string text;
    std::string problem;  // after "FILE:"
  };
  const std::vector<row> rows = {
      {"port 80\nnothing 1\n", "2: unknown option: nothing"},
      {"# ports\n\nport 65536\n", "3: not a value for port: 65536"},
      {"port\n", "1: port needs a value"},
      {"trace yes\n", "1: trace takes no value"},
      {"--port 80\n", "1: unknown option: --port"},
      {"port=80\n", "1: unknown option: port=80"},
      {"port 80 # the default\n", "1: not a value for port: 80 # the default"},  // comments take whole lines
      {"log-format yaml\n", "1: not a value for log-format: yaml"},
      {"config other.conf\n", "1: config is not taken in a configuration file"},
  };
  for (const row& r : rows) {
    auto result = parsedWithConfig(r.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << r.text;
    const std::string& problem = std::get<std::string>(result);
    // The full temporary path comes before "relay.conf:", so only the end of the message is
    // compared.
    EXPECT_TRUE(problem.ends_with("relay.conf:" + r.problem)) << problem;
  }
  const testing_support::tempDir folder("relay-config-missing");
  // A path that does not exist and a path that is a directory both give the same message, naming
  // the path as given.
  for (const std::filesystem::path& missing : {folder / "none.conf", folder.path()}) {
    auto result = relay::parseCommandLine({"--config", missing.string()});
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "cannot read the configuration file " + missing.string());
  }
}

TEST(RelayCommandLine, PlainHttpBeyondLoopbackWithoutOriginsIsWarnedOf) {
  struct row {
    std::vector<std::string> args;
    bool warned;
  };
  const std::vector<row> rows = {
      {{}, false},
      {{"--listen", "127.0.0.1"}, false},
      {{"--listen", "127.8.9.10"}, false},
      {{"--listen", "::1"}, false},
      {{"--listen", "::ffff:127.0.0.1"}, false},
      {{"--listen", "0.0.0.0"}, true},
      {{"--listen", "::"}, true},
      {{"--listen", "192.168.1.5"}, true},
      {{"--listen", "::ffff:10.0.0.1"}, true},
      {{"--listen", "0.0.0.0", "--origin", "https://relay.example"}, false},
      {{"--listen", "0.0.0.0", "--cert", "c.pem", "--key", "k.pem"}, false},
  };
  for (const row& r : rows) {
    // The warning is computed from the parsed server options, not from the raw arguments.
    const std::string warning = relay::exposureWarning(parsed(r.args).server);
    std::string line;
    // Joins the arguments into one string, shown only when a row fails.
    for (const std::string& a : r.args) line += a + " ";
    EXPECT_EQ(!warning.empty(), r.warned) << line << warning;
    if (r.warned) {
      // Each warning has to point the reader at --origin as the way out.
      EXPECT_NE(warning.find("--origin"), std::string::npos) << warning;
    }
  }
}

}  // namespace
