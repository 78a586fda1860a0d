// The control console speaks to the newest host as the relay would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/console.h"
#include "relay/hub.h"

namespace {

// A link that keeps every text sent to it and admits any host, so the hub registers it and the
// test reads what the console sent.
struct recordingLink : relay::link {
  std::vector<std::string> texts;
  void sendText(std::string text) override { texts.push_back(std::move(text)); }
  void sendBinary(std::string) override {}
  void close(std::uint16_t, std::string_view) override {}
  bool admitHost(bool) override { return true; }
  void admitViewer() override {}
  void probe() override {}
  const std::string& address() const override { return ip_; }

 private:
  std::string ip_ = "192.0.2.1";
};

TEST(RelayConsole, CommandsBecomeTheRelaysMessagesToTheNewestHost) {
  relay::hub routes;
  std::vector<std::string> said;
  relay::console typed(routes, [&](std::string_view line) { said.emplace_back(line); });
  recordingLink host;
  // Registering through the hub makes this link the newest host, where console commands go.
  routes.received(host, false, R"({"role":"host","id":"123456789"})");
  // Nine lines give seven messages: "req x" and "frobnicate" send nothing, yet run still returns
  // true for them.
  for (const char* line : {"req", "req 41 10.0.0.7", "req", "req x", "cancel", "viewer on", "viewer off",
                           R"(send {"type":"zz"})", "frobnicate"}) {
    EXPECT_TRUE(typed.run(line)) << line;
  }
  EXPECT_EQ(host.texts, (std::vector<std::string>{
                            R"({"ip":"127.0.0.1","rid":1,"type":"req"})",
                            R"({"ip":"10.0.0.7","rid":41,"type":"req"})",
                            R"({"ip":"127.0.0.1","rid":42,"type":"req"})",
                            R"({"type":"cancel"})",
                            R"({"on":true,"type":"viewer"})",
                            R"({"on":false,"type":"viewer"})",
                            R"({"type":"zz"})",
                        }));
  // Only "quit" makes run return false.
  EXPECT_FALSE(typed.run("quit"));
}

TEST(RelayConsole, WithoutAHostNothingIsSent) {
  relay::hub routes;
  std::vector<std::string> said;
  relay::console typed(routes, [&](std::string_view line) { said.emplace_back(line); });
  // With no host, the command only reaches the line callback, and run still returns true.
  EXPECT_TRUE(typed.run("cancel"));
  EXPECT_EQ(said, std::vector<std::string>{"no host connected"});
}

}  // namespace
