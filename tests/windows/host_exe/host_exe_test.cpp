// VelmoraHost.exe itself: started with -server, it connects to the relay,
// registers, sends its quality and keeps the session.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/host_process_windows.h"
#include "support/relay_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::builtHostExe;
using testing_support::hostProcess;
using testing_support::relayFixture;

TEST(HostExe, RegistersWithTheRelayAndKeepsTheSession) {
  ASSERT_TRUE(std::filesystem::exists(builtHostExe())) << builtHostExe();
  relayFixture relay;
  std::string narrow = relay.url();
  std::wstring url(narrow.begin(), narrow.end());
  hostProcess host(L"-server " + url + L" -level=3");
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(relay.accept(20s));
  auto reg = relay.next();
  ASSERT_TRUE(reg);
  EXPECT_TRUE(std::regex_match(reg->data, std::regex(R"(\{"id":"\d{9}","role":"host","secret":"[0-9a-f]{64}"\})")))
      << reg->data;
  auto qual = relay.next();
  ASSERT_TRUE(qual);
  EXPECT_EQ(qual->data, R"({"auto":true,"fps":12,"i":3,"n":7,"q":48,"type":"qual","w":1280})");
  // Keep-alive.
  ASSERT_TRUE(relay.ping("alive"));
  EXPECT_EQ(relay.nextPong(), "alive");
  EXPECT_FALSE(host.waitExit(0));
  // After a drop it dials again 3 seconds later, with the same ID and secret.
  relay.drop();
  ASSERT_TRUE(relay.accept(10s));
  auto again = relay.next();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data, reg->data);
}

TEST(HostExe, BadCommandLineEndsWithStatusTwo) {
  hostProcess bad(L"-bogus");
  ASSERT_TRUE(bad.started());
  EXPECT_EQ(bad.waitExit(20000), 2u);
  hostProcess help(L"-h");
  ASSERT_TRUE(help.started());
  EXPECT_EQ(help.waitExit(20000), 0u);
}

}  // namespace
