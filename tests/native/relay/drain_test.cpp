// Stopping the relay without cutting viewings short: once it drains, a
// first message is answered with 1012, a host with no viewing is sent away
// at once (it dials again, and a balancer gives it another relay), the
// viewings open run until they end or the grace runs out, and the program
// ends with its last connection.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "relay/link.h"
#include "relay/server.h"
#include "relay_client.h"
#include "relay_process.h"
#include "running_relay.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;
using relay_test::client;
using relay_test::relayProcess;
using relay_test::runningRelay;
namespace closeCode = relay::closeCode;

const std::string drainNote = R"({"msg":"still here","type":"note"})";

// A host on `id` and a viewer its user allowed, the relay's messages up to
// "viewer on" read.
void attachForDrain(client& host, client& viewer, std::uint16_t port, const std::string& id) {
  ASSERT_TRUE(host.connect(port) && host.hello("host", id));
  ASSERT_TRUE(viewer.connect(port) && viewer.hello("viewer", id));
  auto request = host.next();
  ASSERT_TRUE(request);
  const std::string rid = request->data.substr(request->data.find("\"rid\":") + 6);
  ASSERT_TRUE(host.text(R"({"type":"accept","rid":)" + rid.substr(0, rid.find_first_not_of("0123456789")) + "}"));
  ASSERT_EQ(viewer.next()->data, R"({"state":"waiting","type":"relay"})");
  ASSERT_EQ(viewer.next()->data, R"({"state":"accepted","type":"relay"})");
  ASSERT_EQ(host.next()->data, R"({"on":true,"type":"viewer"})");
}

TEST(RelayDrain, ViewingsRunToTheirEndWhileEveryOtherHostIsSentAway) {
  relay::serverOptions options;
  options.drainGrace = 1h;
  options.helloTimeout = 1h;  // the connection that says nothing until the drain is not closed for that
  runningRelay r(options);
  client idle, watched, asked, asking, early;
  auto watcher = std::make_unique<client>();
  ASSERT_TRUE(idle.connect(r.port()) && idle.hello("host", "111111111"));
  ASSERT_NO_FATAL_FAILURE(attachForDrain(watched, *watcher, r.port(), "222222222"));
  // a host whose user has not answered yet
  ASSERT_TRUE(asked.connect(r.port()) && asked.hello("host", "333333333"));
  ASSERT_TRUE(asking.connect(r.port()) && asking.hello("viewer", "333333333"));
  auto request = asked.next();
  ASSERT_TRUE(request);
  ASSERT_TRUE(asking.next());            // waiting
  ASSERT_TRUE(early.connect(r.port()));  // open, but no hello yet
  ASSERT_TRUE(testing_support::eventually([&] { return r.hostsOnline() == 3u; }));

  r.drain();
  EXPECT_EQ(idle.closeCode(), closeCode::kRestart) << "a host with no viewing goes at once";
  ASSERT_TRUE(early.hello("viewer", "222222222"));
  EXPECT_EQ(early.closeCode(), closeCode::kRestart) << "a hello after the drain began";
  client late;
  ASSERT_TRUE(late.connect(r.port()) && late.hello("host", "444444444"));
  EXPECT_EQ(late.closeCode(), closeCode::kRestart) << "a registration after the drain began";

  // The viewing goes on both ways.
  ASSERT_TRUE(watched.text(drainNote));
  EXPECT_EQ(watcher->next()->data, drainNote);
  ASSERT_TRUE(watcher->text(R"({"t":"ping","n":1})"));
  EXPECT_EQ(watched.next()->data, R"({"t":"ping","n":1})");

  // The user refuses: nothing is left for that host here.
  const std::string rid = request->data.substr(request->data.find("\"rid\":") + 6);
  ASSERT_TRUE(asked.text(R"({"type":"deny","rid":)" + rid.substr(0, rid.find_first_not_of("0123456789")) + "}"));
  EXPECT_EQ(asking.closeCode(), closeCode::kDenied);
  EXPECT_EQ(asked.closeCode(), closeCode::kRestart);
  EXPECT_FALSE(r.drained()) << "a viewing is still open";

  // The viewer leaves: its host hears so, and is then sent away.
  watcher.reset();
  EXPECT_EQ(watched.next()->data, R"({"on":false,"type":"viewer"})");
  EXPECT_EQ(watched.closeCode(), closeCode::kRestart);
  EXPECT_TRUE(testing_support::eventually([&] { return r.drained(); })) << "no connection is left";
}

TEST(RelayDrain, AtTheEndOfTheGraceWhatIsLeftIsClosed) {
  relay::serverOptions options;
  options.drainGrace = 50ms;
  runningRelay r(options);
  client host, viewer;
  ASSERT_NO_FATAL_FAILURE(attachForDrain(host, viewer, r.port(), "123456789"));
  r.drain();
  EXPECT_EQ(viewer.closeCode(), closeCode::kRestart);
  EXPECT_EQ(host.closeCode(), closeCode::kRestart);
  EXPECT_TRUE(testing_support::eventually([&] { return r.drained(); }));
}

// The program itself, on a real SIGTERM.
TEST(RelayDrain, SigtermDrainsAndTheProgramEndsWithItsLastConnection) {
  relayProcess relay({"--drain-grace", "3600"});
  ASSERT_NE(relay.port(), 0) << relay.output();
  client host;
  auto viewer = std::make_unique<client>();
  ASSERT_NO_FATAL_FAILURE(attachForDrain(host, *viewer, relay.port(), "123456789"));

  relay.signal(SIGTERM);
  ASSERT_TRUE(relay.waitForOutput("draining: 2 connections\n")) << relay.output();
  client late;
  ASSERT_TRUE(late.connect(relay.port()) && late.hello("viewer", "123456789"));
  EXPECT_EQ(late.closeCode(), closeCode::kRestart);
  ASSERT_TRUE(host.text(drainNote));
  EXPECT_EQ(viewer->next()->data, drainNote);

  viewer.reset();
  EXPECT_EQ(host.closeCode(), closeCode::kRestart);
  EXPECT_EQ(relay.waitForExit(), 0) << relay.output();
  const std::string log = relay.output();
  EXPECT_NE(log.find("\ndrained\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("draining"), log.rfind("draining")) << "said once: " << log;
}

// An operator who does not want to wait: a second SIGTERM, or SIGINT.
TEST(RelayDrain, ASecondSigtermOrASigintStopsTheProgramAtOnce) {
  for (const std::vector<int>& signals : {std::vector<int>{SIGTERM, SIGTERM}, std::vector<int>{SIGINT}}) {
    SCOPED_TRACE(signals.size() == 2 ? "SIGTERM twice" : "SIGINT");
    relayProcess relay({"--drain-grace", "3600"});
    ASSERT_NE(relay.port(), 0) << relay.output();
    client host, viewer;
    ASSERT_NO_FATAL_FAILURE(attachForDrain(host, viewer, relay.port(), "123456789"));
    for (int signal : signals) {
      relay.signal(signal);
      if (signal == SIGTERM) {
        ASSERT_TRUE(relay.waitForOutput("draining: ")) << relay.output();
      }
    }
    EXPECT_EQ(relay.waitForExit(), 0) << relay.output();
    EXPECT_EQ(host.closeCode(), 0) << "cut, not closed with a code";
    EXPECT_EQ(relay.output().find("drained"), std::string::npos) << relay.output();
  }
}

}  // namespace
