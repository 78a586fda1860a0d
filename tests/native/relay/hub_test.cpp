// Routing of the relay with recording links in place of connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/hub.h"
#include "relay/json_scan.h"
#include "support/temp_dir.h"

namespace {

using relay::hub;
namespace closeCode = relay::closeCode;

struct fakeLink : relay::link {
  explicit fakeLink(std::string ip = "10.0.0.9") : ip_(std::move(ip)) {}
  std::vector<std::string> texts;
  std::vector<std::string> binaries;
  int closedWith = 0;
  std::string closedWhy;
  int probes = 0;
  bool admitted = false;
  bool returned = false;    // admitHost was told the host returns to its bound ID
  bool roomForHost = true;  // what admitHost answers

  void sendText(std::string text) override { texts.push_back(std::move(text)); }
  void sendBinary(std::string data) override { binaries.push_back(std::move(data)); }
  void close(std::uint16_t code, std::string_view why) override {
    if (closedWith) return;
    closedWith = code;
    closedWhy = why;
  }
  bool admitHost(bool returning) override {
    returned = returning;
    return admitted = roomForHost || returning;
  }
  void admitViewer() override { admitted = true; }
  void probe() override { ++probes; }
  const std::string& address() const override { return ip_; }

  std::string last() const { return texts.empty() ? "" : texts.back(); }

 private:
  std::string ip_;
};

const std::string hostHello = R"({"role":"host","id":"123456789"})";

// The request number of a req message, as text.
std::string ridOf(const std::string& req) {
  return std::to_string(nlohmann::json::parse(req).at("rid").get<std::int64_t>());
}
const std::string viewerHello = R"({"role":"viewer","id":"123456789"})";

// A registered host and a viewer that asked for it.
struct asked {
  hub routes;
  fakeLink host{"192.0.2.1"};
  fakeLink viewer{"10.0.0.9"};
  asked() {
    routes.received(host, false, hostHello);
    routes.received(viewer, false, viewerHello);
  }
  void hostSays(const std::string& text) { routes.received(host, false, text); }
  void viewerSays(const std::string& text) { routes.received(viewer, false, text); }
};

// The same, after the host's user allowed the viewer.
struct attached : asked {
  attached() {
    hostSays(R"({"rid":1,"type":"accept"})");
    host.texts.clear();
    viewer.texts.clear();
  }
};

TEST(RelayHub, RequestAnswerAndForwarding) {
  asked c;
  ASSERT_EQ(c.host.texts, std::vector<std::string>{R"({"ip":"10.0.0.9","rid":1,"type":"req"})"});
  EXPECT_TRUE(c.host.admitted) << "a registered host may send long messages";
  EXPECT_FALSE(c.viewer.admitted) << "a viewer only once allowed";
  EXPECT_EQ(c.viewer.texts, std::vector<std::string>{R"({"state":"waiting","type":"relay"})"});

  // Nothing crosses before the answer.
  c.viewerSays(R"({"t":"mm","x":0.5,"y":0.5})");
  c.routes.received(c.viewer, true, "\x02zzzzz");
  c.hostSays(R"({"type":"mons","list":[],"cur":0})");
  c.routes.received(c.host, true, "\x01frame");
  EXPECT_EQ(c.host.texts.size(), 1u);
  EXPECT_TRUE(c.host.binaries.empty());
  EXPECT_EQ(c.viewer.texts.size(), 1u);
  EXPECT_TRUE(c.viewer.binaries.empty());

  c.hostSays(R"({"rid":1,"type":"accept"})");
  EXPECT_TRUE(c.viewer.admitted);
  EXPECT_EQ(c.viewer.last(), R"({"state":"accepted","type":"relay"})");
  EXPECT_EQ(c.host.last(), R"({"on":true,"type":"viewer"})");
  EXPECT_EQ(c.routes.partner(c.host), &c.viewer);
  EXPECT_EQ(c.routes.partner(c.viewer), &c.host);

  c.viewerSays(R"({"t":"kd","k":65})");
  c.routes.received(c.viewer, true, std::string("\x02\x01\0\0\0abc", 8));
  c.hostSays(R"({"type":"cur","c":"text"})");
  c.routes.received(c.host, true, "\x01frame");
  EXPECT_EQ(c.host.last(), R"({"t":"kd","k":65})");
  EXPECT_EQ(c.host.binaries, std::vector<std::string>{std::string("\x02\x01\0\0\0abc", 8)});
  EXPECT_EQ(c.viewer.last(), R"({"type":"cur","c":"text"})");
  EXPECT_EQ(c.viewer.binaries, std::vector<std::string>{"\x01frame"});

  c.routes.gone(c.viewer);
  EXPECT_EQ(c.host.last(), R"({"on":false,"type":"viewer"})");
  EXPECT_EQ(c.routes.partner(c.host), nullptr);
}

TEST(RelayHub, TheHostsLastQualityGoesToANewViewer) {
  hub routes;
  fakeLink host, viewer;
  routes.received(host, false, hostHello);
  const std::string qual = R"({"auto":true,"fps":20,"i":1,"n":7,"q":65,"type":"qual","w":1920})";
  routes.received(host, false, qual);
  routes.received(viewer, false, viewerHello);
  routes.received(host, false, R"({"rid":1,"type":"accept"})");
  ASSERT_EQ(viewer.texts.size(), 3u);
  EXPECT_EQ(viewer.texts[1], R"({"state":"accepted","type":"relay"})");
  EXPECT_EQ(viewer.texts[2], qual);
}

// A real quality message is tens of bytes: a long one still reaches the
// viewer attached, but the relay does not hold it for the next one.
TEST(RelayHub, ALongQualityIsForwardedButNotKept) {
  attached c;
  c.hostSays(R"({"auto":true,"fps":20,"i":1,"n":7,"q":65,"type":"qual","w":1920})");
  const std::string padded = R"({"i":2,"type":"qual","pad":")" + std::string(2000, 'p') + "\"}";
  c.hostSays(padded);
  EXPECT_EQ(c.viewer.last(), padded);
  c.routes.gone(c.viewer);
  fakeLink next;
  c.routes.received(next, false, viewerHello);
  c.hostSays(R"({"rid":2,"type":"accept"})");
  EXPECT_EQ(next.texts, (std::vector<std::string>{R"({"state":"waiting","type":"relay"})",
                                                  R"({"state":"accepted","type":"relay"})"}))
      << "neither the long one nor the older one it replaced";
}

// The relay may have no room for another host from an address (or in all):
// that registration is refused, and it takes nothing, neither the ID nor a
// hold on it for that address.
TEST(RelayHub, AHostTheRelayHasNoRoomForIsRefused) {
  hub routes;
  fakeLink full{"198.51.100.7"}, other{"192.0.2.1"};
  full.roomForHost = false;
  routes.received(full, false, hostHello);
  EXPECT_EQ(full.closedWith, closeCode::kTooMany);
  EXPECT_EQ(routes.hostsOnline(), 0u);
  routes.gone(full);
  routes.received(other, false, hostHello);
  EXPECT_EQ(other.closedWith, 0) << "the ID was not held for the refused address";
  EXPECT_EQ(routes.hostsOnline(), 1u);
}

TEST(RelayHub, EndsOfARequest) {
  {
    asked c;  // refused
    c.hostSays(R"({"rid":1,"type":"deny"})");
    EXPECT_EQ(c.viewer.closedWith, closeCode::kDenied);
    c.routes.gone(c.viewer);
    EXPECT_EQ(c.host.texts.size(), 1u) << "no cancel after an answer";
  }
  {
    asked c;  // withdrawn
    c.routes.gone(c.viewer);
    EXPECT_EQ(c.host.last(), R"({"type":"cancel"})");
    // a late answer finds no one
    c.hostSays(R"({"rid":1,"type":"accept"})");
    EXPECT_EQ(c.host.last(), R"({"type":"cancel"})");
  }
  {
    asked c;  // an answer to another request changes nothing
    c.hostSays(R"({"rid":2,"type":"accept"})");
    c.hostSays(R"({"type":"accept"})");
    EXPECT_EQ(c.viewer.texts.size(), 1u);
    EXPECT_EQ(c.host.texts.size(), 1u);
    EXPECT_EQ(c.viewer.closedWith, 0);
  }
  {
    attached c;  // ended by the host's user
    c.hostSays(R"({"type":"kick"})");
    EXPECT_EQ(c.viewer.closedWith, closeCode::kKicked);
    EXPECT_EQ(c.host.last(), R"({"on":false,"type":"viewer"})");
    c.routes.gone(c.viewer);
    EXPECT_EQ(c.host.texts.size(), 1u) << "one viewer-off only";
  }
  {
    attached c;  // the host goes offline
    c.routes.gone(c.host);
    EXPECT_EQ(c.viewer.closedWith, closeCode::kHostGone);
    EXPECT_EQ(c.routes.hostsOnline(), 0u);
  }
}

TEST(RelayHub, OneViewerAtATime) {
  asked c;
  fakeLink second("10.0.0.10");
  c.routes.received(second, false, viewerHello);
  EXPECT_EQ(second.closedWith, closeCode::kBusy) << "while a request is open";
  c.hostSays(R"({"rid":1,"type":"accept"})");
  fakeLink third("10.0.0.11");
  c.routes.received(third, false, viewerHello);
  EXPECT_EQ(third.closedWith, closeCode::kBusy) << "while a viewer is attached";
  EXPECT_EQ(c.host.texts.size(), 2u) << "no request reached the host";
  c.routes.gone(second);
  c.routes.gone(third);
  EXPECT_EQ(c.host.last(), R"({"on":true,"type":"viewer"})") << "their leaving is not the viewer's";

  // Once the viewer has left, the next one asks with a new number.
  c.routes.gone(c.viewer);
  fakeLink fourth("10.0.0.12");
  c.routes.received(fourth, false, viewerHello);
  EXPECT_EQ(c.host.last(), R"({"ip":"10.0.0.12","rid":2,"type":"req"})");
}

TEST(RelayHub, ASecondRegistrationOfAnOnlineIdIsRefused) {
  hub routes;
  fakeLink first("192.0.2.1"), second("192.0.2.2");
  routes.received(first, false, hostHello);
  routes.received(second, false, hostHello);
  EXPECT_EQ(second.closedWith, closeCode::kIdOnline);
  EXPECT_EQ(first.closedWith, 0);
  EXPECT_EQ(first.probes, 1) << "the incumbent must show it is alive";
  EXPECT_EQ(routes.newestHost(), &first);

  // Requests still reach the first host.
  fakeLink viewer;
  routes.received(viewer, false, viewerHello);
  EXPECT_EQ(first.texts.size(), 1u);
  EXPECT_TRUE(second.texts.empty());
  routes.gone(second);
  EXPECT_EQ(routes.hostsOnline(), 1u);

  // Once the first is gone its own address gets the ID back.
  routes.gone(first);
  fakeLink third("192.0.2.1");
  routes.received(third, false, hostHello);
  EXPECT_EQ(third.closedWith, 0);
  EXPECT_EQ(routes.newestHost(), &third);
}

// A clock the test moves by hand.
struct testClock {
  hub::clock::time_point at{std::chrono::hours(1)};
  std::function<hub::clock::time_point()> source() {
    return [this] { return at; };
  }
};

// Whoever keeps registering a known ID must not get it the moment its host
// drops: it stays held for the address of its last host for a while.
TEST(RelayHub, AnIdStaysReservedForItsLastHostsAddress) {
  using namespace std::chrono_literals;
  testClock clock;
  std::vector<std::string> log;
  hub routes([&](std::string_view line) { log.emplace_back(line); }, false, {.reserveFor = 300s}, clock.source());
  auto registers = [&](const std::string& address, const std::string& hello = hostHello) {
    auto host = std::make_unique<fakeLink>(address);
    routes.received(*host, false, hello);
    const bool online = host->closedWith == 0;
    if (!online) {
      EXPECT_EQ(host->closedWith, closeCode::kIdOnline) << address;
    }
    routes.gone(*host);  // a refused one goes; an accepted one leaves again at once
    return online;
  };
  auto refusalsLogged = [&] {
    return std::count_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.find("reserved") != std::string::npos; });
  };

  EXPECT_TRUE(registers("192.0.2.1"));
  EXPECT_FALSE(registers("198.51.100.7")) << "another address while the host is away";
  EXPECT_EQ(refusalsLogged(), 1);
  clock.at += 299s;
  EXPECT_FALSE(registers("198.51.100.7"));
  EXPECT_EQ(refusalsLogged(), 2) << "every refusal is logged";
  EXPECT_TRUE(registers("192.0.2.1")) << "the host's own redial gets it back";
  // Its leaving again holds the ID anew, for the full time.
  clock.at += 299s;
  EXPECT_FALSE(registers("198.51.100.7"));
  clock.at += 1s;
  EXPECT_TRUE(registers("198.51.100.7")) << "the hold has run out";
  EXPECT_FALSE(registers("192.0.2.1")) << "and now binds the newcomer's address";

  // Other IDs are not affected; an IPv6 host keeps its ID across the
  // addresses of its /64, and an IPv4 host seen through IPv6 is the same.
  const std::string other = R"({"role":"host","id":"555555555"})";
  EXPECT_TRUE(registers("2001:db8:0:1::5", other));
  EXPECT_TRUE(registers("2001:db8:0:1:a:b:c:d", other));
  EXPECT_FALSE(registers("2001:db8:0:2::5", other));
  const std::string third = R"({"role":"host","id":"777777777"})";
  EXPECT_TRUE(registers("203.0.113.4", third));
  EXPECT_TRUE(registers("::ffff:203.0.113.4", third));
  EXPECT_FALSE(registers("203.0.113.5", third));
}

// A scanner must not try IDs, nor a flooder raise popups, at the rate its
// line allows: first messages count against their source address.
TEST(RelayHub, FirstMessagesPerAddressAreLimited) {
  using namespace std::chrono_literals;
  testClock clock;
  std::vector<std::string> log;
  hub routes([&](std::string_view line) { log.emplace_back(line); }, false, {.helloBurst = 5, .helloEvery = 1s},
             clock.source());
  auto ask = [&](const std::string& address, const std::string& hello = R"({"role":"viewer","id":"987654321"})") {
    fakeLink viewer(address);
    routes.received(viewer, false, hello);
    routes.gone(viewer);
    return viewer.closedWith;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ask("10.0.0.9"), closeCode::kNoHost) << i;
  EXPECT_EQ(ask("10.0.0.9"), closeCode::kTooMany);
  EXPECT_EQ(ask("10.0.0.9", "not even JSON"), closeCode::kTooMany) << "every first message counts";
  EXPECT_EQ(ask("10.0.0.9", hostHello), closeCode::kTooMany) << "registrations too";
  EXPECT_EQ(routes.hostsOnline(), 0u);
  EXPECT_EQ(ask("10.0.0.10"), closeCode::kNoHost) << "another address has its own allowance";
  EXPECT_EQ(ask("2001:db8::1"), closeCode::kNoHost);
  for (int i = 0; i < 4; ++i) ask("2001:db8::2:" + std::to_string(i));
  EXPECT_EQ(ask("2001:db8::99"), closeCode::kTooMany) << "an IPv6 /64 is one address";
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("too many") != std::string::npos; }),
            2)
      << "one line per run of refusals";

  clock.at += 1s;
  EXPECT_EQ(ask("10.0.0.9"), closeCode::kNoHost) << "one more a second";
  EXPECT_EQ(ask("10.0.0.9"), closeCode::kTooMany);
  clock.at += 5s;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ask("10.0.0.9"), closeCode::kNoHost) << "a full burst again " << i;
}

// Connect, ask, leave, repeat: every round would raise a popup with a beep
// on the PC. After the second request in a row that was refused or
// withdrawn, the host is not asked for a while that doubles each time.
TEST(RelayHub, AHostAskedInVainIsLeftAloneForAGrowingWhile) {
  using namespace std::chrono_literals;
  testClock clock;
  hub routes({}, false, {.askPause = 2s, .askPauseMax = 8s}, clock.source());
  fakeLink host("192.0.2.1");
  routes.received(host, false, hostHello);
  std::vector<std::unique_ptr<fakeLink>> viewers;
  // A viewer asks: whether the host was asked, or the viewer's close code.
  auto ask = [&]() -> int {
    viewers.push_back(std::make_unique<fakeLink>("10.0.0.9"));
    const size_t before = host.texts.size();
    routes.received(*viewers.back(), false, viewerHello);
    if (host.texts.size() > before) return 0;
    return viewers.back()->closedWith;
  };
  auto rid = [&] { return ridOf(host.texts.back()); };
  auto deny = [&] { routes.received(host, false, R"({"type":"deny","rid":)" + rid() + "}"); };
  auto withdraw = [&] { routes.gone(*viewers.back()); };

  ASSERT_EQ(ask(), 0);
  deny();
  ASSERT_EQ(ask(), 0) << "one refusal costs nothing: a helper refused by mistake asks again";
  withdraw();
  EXPECT_EQ(ask(), closeCode::kTooMany) << "two in a row: not asked";
  EXPECT_EQ(host.texts.back(), R"({"type":"cancel"})") << "the host heard nothing of it";
  clock.at += 1999ms;
  EXPECT_EQ(ask(), closeCode::kTooMany);
  clock.at += 1ms;
  ASSERT_EQ(ask(), 0) << "after 2 s";
  deny();
  clock.at += 3999ms;
  EXPECT_EQ(ask(), closeCode::kTooMany) << "then 4 s";
  clock.at += 1ms;
  ASSERT_EQ(ask(), 0);
  deny();
  clock.at += 7s;
  EXPECT_EQ(ask(), closeCode::kTooMany) << "then 8 s, the most";
  clock.at += 1s;
  ASSERT_EQ(ask(), 0);
  deny();
  clock.at += 7s;
  EXPECT_EQ(ask(), closeCode::kTooMany) << "still 8 s";
  clock.at += 1s;

  // An allowed request ends the run.
  ASSERT_EQ(ask(), 0);
  routes.received(host, false, R"({"type":"accept","rid":)" + rid() + "}");
  routes.gone(*viewers.back());
  ASSERT_EQ(ask(), 0);
  deny();
  ASSERT_EQ(ask(), 0) << "a new run starts free";
  deny();
  EXPECT_EQ(ask(), closeCode::kTooMany);
  // So does a long quiet.
  clock.at += 2s + 8s;
  ASSERT_EQ(ask(), 0);
  deny();
  ASSERT_EQ(ask(), 0) << "after a quiet as long as the longest pause, a new run";
}

TEST(RelayHub, NoReservationWhenItsTimeIsZero) {
  hub routes({}, false, {.reserveFor = std::chrono::seconds(0)});
  fakeLink first("192.0.2.1"), second("198.51.100.7");
  routes.received(first, false, hostHello);
  routes.gone(first);
  routes.received(second, false, hostHello);
  EXPECT_EQ(second.closedWith, 0);
}

TEST(RelayHub, BadFirstMessages) {
  struct row {
    bool binary;
    std::string text;
    int code;
  };
  const std::vector<row> rows = {
      {true, hostHello, closeCode::kBadHello},
      {false, "hello", closeCode::kBadHello},
      {false, R"({"role":"host"})", closeCode::kBadHello},
      {false, R"({"role":"host","id":"12345678"})", closeCode::kBadHello},
      {false, R"({"role":"host","id":"1234567890"})", closeCode::kBadHello},
      {false, R"({"role":"host","id":"12345678x"})", closeCode::kBadHello},
      {false, R"({"role":"host","id":123456789})", closeCode::kBadHello},
      {false, R"({"role":"admin","id":"123456789"})", closeCode::kBadHello},
      {false, R"([{"role":"host","id":"123456789"}])", closeCode::kBadHello},
      {false, R"({"role":"viewer","id":"987654321"})", closeCode::kNoHost},
      {false, R"({"role":"host","id":"123456789","secret":"short"})", closeCode::kBadHello},
      {false, R"({"role":"host","id":"123456789","secret":")" + std::string(129, 'a') + R"("})", closeCode::kBadHello},
      {false, R"({"role":"host","id":"123456789","secret":")" + std::string(40, 'a') + R"( "})", closeCode::kBadHello},
      {false, R"({"role":"host","id":"123456789","secret":12345678901234567890123456789012345})", closeCode::kBadHello},
  };
  for (const row& r : rows) {
    hub routes;
    fakeLink host, peer;
    routes.received(host, false, hostHello);
    routes.received(peer, r.binary, r.text);
    EXPECT_EQ(peer.closedWith, r.code) << r.text;
    EXPECT_FALSE(peer.admitted) << r.text;
    EXPECT_EQ(host.texts.size(), 0u) << r.text;
    // Whatever it sends while being closed is dropped.
    routes.received(peer, false, viewerHello);
    EXPECT_EQ(host.texts.size(), 0u) << r.text;
    routes.gone(peer);
    EXPECT_EQ(routes.hostsOnline(), 1u) << r.text;
  }
}

// A host takes any message with a "type" member, whatever its letter case,
// for the relay's own: a viewer must not be able to send a request, a
// cancel or a viewer switch of its own.
TEST(RelayHub, ViewerMessagesWithATypeMemberAreDropped) {
  const std::string big(100 * 1024, 'x');
  const std::vector<std::string> dropped = {
      R"({"type":"viewer","on":true})", R"({"Type":"req","rid":5,"ip":"1.2.3.4"})",
      R"({"TYPE":"cancel"})",           R"({"tYpE":"viewer","on":false})",
      R"({"typE":null,"t":"mm"})",      R"({"\u0074ype":"viewer","on":false})",
      R"({"t":"mm","type":""})",        R"({"t":"clip","s":")" + big + R"(","Type":"x"})",
      R"({"type":")" + big + R"("})",
  };
  const std::vector<std::string> forwarded = {
      R"({"t":"mm","x":0.25,"y":0.75})",
      R"({"t":"clip","s":"{\"type\":\"viewer\"}"})",
      R"({"t":"fs","name":"type","meta":{"type":"x"}})",
      R"({"types":"x","t":"ping","n":1})",
      R"({"typ":"x","t":"ping","n":2})",
      R"({"t":"clip","s":")" + big + R"("})",
  };
  attached c;
  for (const std::string& text : dropped) c.viewerSays(text);
  EXPECT_TRUE(c.host.texts.empty());
  EXPECT_EQ(c.viewer.closedWith, 0) << "dropped, not closed";
  for (const std::string& text : forwarded) c.viewerSays(text);
  EXPECT_EQ(c.host.texts, forwarded);
}

TEST(RelayHub, TextThatIsNotOneJsonObjectClosesTheSender) {
  const std::vector<std::string> rows = {
      "",
      "not json",
      "[1,2]",
      "42",
      "\"type\"",
      R"({"t":"mm")",
      R"({"t":"mm"} {"t":"mm"})",
      "{\"t\":\"clip\",\"s\":\"\xff\xfe\"}",  // not UTF-8
      R"({"t":"mm",})",
  };
  for (const std::string& text : rows) {
    attached c;
    c.viewerSays(text);
    EXPECT_EQ(c.viewer.closedWith, closeCode::kNotJson) << text;
    EXPECT_TRUE(c.host.texts.empty()) << text;
    c.viewerSays(R"({"t":"mm","x":0,"y":0})");
    EXPECT_TRUE(c.host.texts.empty()) << "dropped while closing: " << text;
    c.routes.gone(c.viewer);
    EXPECT_EQ(c.host.last(), R"({"on":false,"type":"viewer"})") << text;
  }
  attached c;
  c.hostSays("{oops");
  EXPECT_EQ(c.host.closedWith, closeCode::kNotJson);
  EXPECT_TRUE(c.viewer.texts.empty());
  c.routes.gone(c.host);
  EXPECT_EQ(c.viewer.closedWith, closeCode::kHostGone);
}

TEST(RelayHub, DeepNestingAndHugeValuesAreReadWithoutTrouble) {
  std::string deep = R"({"t":"x","a":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_TRUE(relay::scanJson(deep).object);
  std::string unbalanced = R"({"a":)" + std::string(200000, '[');
  EXPECT_FALSE(relay::scanJson(unbalanced).object);
  std::string bigKey = "{\"" + std::string(100 * 1024, 'k') + "\":1}";
  EXPECT_TRUE(relay::scanJson(bigKey).object);
}

TEST(RelayHub, TheHostCannotSpeakForTheRelay) {
  attached c;
  c.hostSays(R"({"type":"relay","state":"denied"})");
  c.hostSays(R"({"type":"note","msg":"hi"})");
  EXPECT_EQ(c.viewer.texts, std::vector<std::string>{R"({"type":"note","msg":"hi"})"});
}

// A host's registration with its secret.
std::string helloWith(const std::string& secret, const std::string& id = "123456789") {
  return R"({"role":"host","id":")" + id + R"(","secret":")" + secret + R"("})";
}
const std::string ownSecret(64, 'a');
const std::string otherSecret(64, 'b');

// Registers from `address`, then leaves again unless told to stay; whether
// the relay took it. A refusal is always the same code and reason.
struct registrar {
  explicit registrar(hub& r) : routes(r) {}
  hub& routes;
  std::vector<std::unique_ptr<fakeLink>> staying;
  bool operator()(const std::string& address, const std::string& hello, bool stay = false) {
    auto host = std::make_unique<fakeLink>(address);
    routes.received(*host, false, hello);
    const bool online = host->closedWith == 0;
    if (!online) {
      EXPECT_EQ(host->closedWith, closeCode::kIdOnline) << address << " " << hello;
      EXPECT_EQ(host->closedWhy, "ID not available") << address << " " << hello;
    }
    if (stay && online) staying.push_back(std::move(host));
    else routes.gone(*host);
    return online;
  }
};

// The first registration with a secret binds the ID to it: then only that
// secret gets the ID, from any address and at once, and no address holds it.
TEST(RelayHub, AnIdBelongsToTheSecretItWasFirstRegisteredWith) {
  using namespace std::chrono_literals;
  testClock clock;
  hub routes({}, false, {.reserveFor = 300s}, clock.source());
  registrar registers{routes};

  EXPECT_TRUE(registers("192.0.2.1", helloWith(ownSecret)));
  EXPECT_FALSE(registers("198.51.100.7", helloWith(otherSecret))) << "another secret";
  EXPECT_FALSE(registers("192.0.2.1", helloWith(otherSecret))) << "another secret from the host's own address";
  EXPECT_FALSE(registers("192.0.2.1", hostHello)) << "no secret, even from the host's own address";
  EXPECT_TRUE(registers("203.0.113.9", helloWith(ownSecret))) << "the host from a new address, at once";
  EXPECT_TRUE(registers("2001:db8::1", helloWith(ownSecret)));
  clock.at += 24h;
  EXPECT_FALSE(registers("198.51.100.7", helloWith(otherSecret))) << "a binding does not run out";
  EXPECT_EQ(routes.bindings()->size(), 1u);

  // While its host is online, not even its own secret takes the ID over;
  // the incumbent is asked to prove it is alive.
  EXPECT_TRUE(registers("192.0.2.1", helloWith(ownSecret), true));
  fakeLink& incumbent = *registers.staying.back();
  EXPECT_FALSE(registers("203.0.113.9", helloWith(ownSecret)));
  EXPECT_EQ(incumbent.probes, 1);
}

// Hosts that send no secret keep the address reservation; one that sends
// its secret for the first time binds its ID (a host that was updated).
TEST(RelayHub, AnUnboundIdKeepsItsAddressReservationUntilBound) {
  using namespace std::chrono_literals;
  testClock clock;
  hub routes({}, false, {.reserveFor = 300s}, clock.source());
  registrar registers{routes};

  EXPECT_TRUE(registers("192.0.2.1", hostHello));
  EXPECT_FALSE(registers("198.51.100.7", helloWith(otherSecret))) << "held for its last host's address";
  EXPECT_EQ(routes.bindings()->size(), 0u) << "a refused registration binds nothing";
  EXPECT_TRUE(registers("192.0.2.1", helloWith(ownSecret))) << "the host, updated, binds its ID";
  EXPECT_EQ(routes.bindings()->size(), 1u);
  EXPECT_FALSE(registers("192.0.2.1", hostHello));
  EXPECT_TRUE(registers("198.51.100.7", helloWith(ownSecret)));
}

// Registering is no way to learn which IDs exist or are held: an ID online
// elsewhere, held for another address and bound to another secret are
// refused alike (the registrar checks code and reason).
TEST(RelayHub, EveryRefusedRegistrationReadsTheSame) {
  using namespace std::chrono_literals;
  testClock clock;
  hub routes({}, false, {.reserveFor = 300s}, clock.source());
  registrar registers{routes};
  EXPECT_TRUE(registers("192.0.2.1", hostHello, true));
  EXPECT_FALSE(registers("198.51.100.7", hostHello)) << "online";
  EXPECT_TRUE(registers("192.0.2.1", R"({"role":"host","id":"222222222"})"));
  EXPECT_FALSE(registers("198.51.100.7", R"({"role":"host","id":"222222222"})")) << "reserved";
  EXPECT_TRUE(registers("192.0.2.1", helloWith(ownSecret, "333333333")));
  EXPECT_FALSE(registers("198.51.100.7", helloWith(otherSecret, "333333333"))) << "bound";
}

// New bindings per address are limited like first messages: past the
// limit a host is taken unbound and bound at a later registration.
TEST(RelayHub, NewBindingsPerAddressAreLimited) {
  using namespace std::chrono_literals;
  testClock clock;
  hub routes({}, false, {.reserveFor = 0s, .bindBurst = 2, .bindEvery = 60s}, clock.source());
  registrar registers{routes};
  EXPECT_TRUE(registers("192.0.2.1", helloWith(ownSecret, "100000001")));
  EXPECT_TRUE(registers("192.0.2.1", helloWith(ownSecret, "100000002")));
  EXPECT_TRUE(registers("192.0.2.1", helloWith(ownSecret, "100000003"))) << "taken, but left unbound";
  EXPECT_EQ(routes.bindings()->size(), 2u);
  EXPECT_TRUE(registers("198.51.100.7", helloWith(otherSecret, "100000003"))) << "nothing held it";
  EXPECT_EQ(routes.bindings()->size(), 3u) << "another address has its own allowance";
  EXPECT_TRUE(registers("192.0.2.1", helloWith(ownSecret, "100000004")));
  EXPECT_EQ(routes.bindings()->size(), 3u);
  clock.at += 60s;
  EXPECT_TRUE(registers("192.0.2.1", helloWith(ownSecret, "100000005")));
  EXPECT_EQ(routes.bindings()->size(), 4u) << "one more a minute later";
}

// Bindings kept in a file hold across a restart; the file holds digests,
// never a secret, and lines the relay did not write are skipped.
TEST(RelayHub, BindingsOutliveARestart) {
  testing_support::tempDir dir;
  const auto file = dir / "ids";
  {
    hub before;
    ASSERT_EQ(before.bindings()->open(file), "");
    registrar registers{before};
    EXPECT_TRUE(registers("192.0.2.1", helloWith(ownSecret)));
  }
  std::string content;
  {
    std::ifstream in(file, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(content.find(ownSecret), std::string::npos) << content;
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Foreign lines, and a line cut short by a crash at the end.
  std::ofstream(file, std::ios::app) << "junk\n987654321 zz\n555555555 0123";

  hub after;
  std::size_t skipped = 0;
  ASSERT_EQ(after.bindings()->open(file, &skipped), "");
  EXPECT_EQ(skipped, 3u);
  registrar registers{after};
  EXPECT_FALSE(registers("192.0.2.1", helloWith(otherSecret)));
  EXPECT_TRUE(registers("198.51.100.7", helloWith(ownSecret)));
  // A binding made after the cut line is read whole at the next start.
  EXPECT_TRUE(registers("192.0.2.1", helloWith(otherSecret, "444444444")));
  hub again;
  ASSERT_EQ(again.bindings()->open(file, &skipped), "");
  EXPECT_EQ(again.bindings()->size(), 2u);
  EXPECT_EQ(skipped, 3u);
}

// A full relay keeps room for hosts returning to the ID bound to their
// secret; a host with a new or unbound ID is refused there.
TEST(RelayHub, AHostReturningToItsBoundIdIsToldSoWhenAdmitted) {
  hub routes;
  fakeLink first{"192.0.2.1"};
  routes.received(first, false, helloWith(ownSecret));
  EXPECT_FALSE(first.returned) << "binding is not returning";
  routes.gone(first);
  fakeLink back{"203.0.113.9"}, stranger{"198.51.100.7"};
  back.roomForHost = stranger.roomForHost = false;  // only the kept room is left
  routes.received(stranger, false, helloWith(otherSecret, "222222222"));
  EXPECT_EQ(stranger.closedWith, closeCode::kTooMany);
  routes.received(back, false, helloWith(ownSecret));
  EXPECT_TRUE(back.returned);
  EXPECT_EQ(back.closedWith, 0);
  EXPECT_EQ(routes.hostsOnline(), 1u);
}

}  // namespace

namespace {

// A registry whose answers the test gives when it likes, as Redis's come
// after the hub has gone on with other connections.
struct laterRegistry : relay::registry {
  std::vector<std::function<void()>> owed;  // answers not given yet, oldest first
  std::vector<std::string> released;        // "ID hold|free"
  claimAnswer claim{claimAnswer::outcome::claimed, false, {}};
  hostWhere where{hostWhere::outcome::nowhere, {}};

  void countHello(const std::string&, std::function<void(relay::rateLimit::verdict)> done) override {
    done(relay::rateLimit::verdict::allowed);
  }
  void claimHost(const hostClaim&, std::function<void(claimAnswer)> done) override {
    owed.push_back([this, done] { done(claim); });
  }
  void bindHost(const hostClaim&, std::function<void(std::string)> done) override { done({}); }
  void releaseHost(const std::string& id, const std::string&, bool hold) override {
    released.push_back(id + (hold ? " hold" : " free"));
  }
  void findHost(const std::string&, std::function<void(hostWhere)> done) override {
    owed.push_back([this, done] { done(where); });
  }
  void answerAll() {
    auto now = std::move(owed);
    owed.clear();
    for (auto& answer : now) answer();
  }
};

struct withLaterRegistry {
  laterRegistry* shared;
  hub routes;
  withLaterRegistry() : withLaterRegistry(std::make_unique<laterRegistry>()) {}
  explicit withLaterRegistry(std::unique_ptr<laterRegistry> r)
      : shared(r.get()), routes({}, false, {}, hub::clock::now, std::move(r)) {}
};

}  // namespace

// While the registry has not answered, the connection waits: what it sends
// meanwhile is dropped, and when it has gone by the time the answer comes,
// an ID claimed for it is let go at once (no hold: it never was online).
TEST(RelayHub, AnAnswerThatComesAfterItsConnectionLeftFreesWhatItClaimed) {
  withLaterRegistry t;
  fakeLink host;
  t.routes.received(host, false, hostHello);
  t.routes.received(host, false, hostHello);  // dropped: one question at a time
  ASSERT_EQ(t.shared->owed.size(), 1u);
  t.routes.gone(host);
  t.shared->answerAll();
  EXPECT_EQ(t.routes.hostsOnline(), 0u);
  EXPECT_EQ(t.shared->released, (std::vector<std::string>{"123456789 free"}));

  fakeLink later;  // a new connection at the same place in memory is not the one that asked
  t.routes.received(later, false, hostHello);
  t.shared->answerAll();
  EXPECT_EQ(t.routes.hostsOnline(), 1u);
  EXPECT_EQ(later.closedWith, 0);
}

// Two registrations of one ID whose answers cross: the first to be answered
// is online, the second is refused and the first is asked to prove itself.
TEST(RelayHub, TwoRegistrationsAnsweredTogetherGiveOneHost) {
  withLaterRegistry t;
  fakeLink first, second;
  t.routes.received(first, false, hostHello);
  t.routes.received(second, false, hostHello);
  t.shared->answerAll();
  EXPECT_EQ(first.closedWith, 0);
  EXPECT_EQ(second.closedWith, closeCode::kIdOnline);
  EXPECT_EQ(first.probes, 1);
  EXPECT_TRUE(t.shared->released.empty()) << "the ID stays the first one's";
}

// What the directory says of a host that is not on this node.
TEST(RelayHub, AViewerIsToldWhereTheDirectorySaysItsHostIs) {
  using outcome = relay::registry::hostWhere::outcome;
  struct row {
    relay::registry::hostWhere where;
    int closedWith;
    std::string lastText;
  };
  const std::vector<row> rows = {
      {{outcome::elsewhere, "b-2"}, closeCode::kElsewhere, R"({"path":"/node/b-2/ws","state":"moved","type":"relay"})"},
      {{outcome::nowhere, {}}, closeCode::kNoHost, ""},
      {{outcome::here, "a"}, closeCode::kNoHost, ""},  // the directory is behind: not here any more
      {{outcome::unavailable, {}}, closeCode::kUnavailable, ""},
  };
  for (const row& r : rows) {
    withLaterRegistry t;
    t.shared->where = r.where;
    fakeLink viewer;
    t.routes.received(viewer, false, viewerHello);
    EXPECT_EQ(viewer.closedWith, 0) << "waits for the directory";
    t.shared->answerAll();
    EXPECT_EQ(viewer.closedWith, r.closedWith) << r.where.node;
    EXPECT_EQ(viewer.last(), r.lastText);
  }

  withLaterRegistry t;  // the host registered here while the directory answered
  fakeLink viewer, host;
  t.routes.received(host, false, hostHello);
  t.routes.received(viewer, false, viewerHello);
  t.shared->answerAll();
  EXPECT_EQ(viewer.closedWith, 0);
  EXPECT_EQ(viewer.last(), R"({"state":"waiting","type":"relay"})");
}

// The directory cannot be reached: a host is told so with its own code (it
// dials again), not that its ID is taken.
TEST(RelayHub, ARegistrationTheDirectoryCannotAnswerIsRefusedAsUnavailable) {
  withLaterRegistry t;
  t.shared->claim = {relay::registry::claimAnswer::outcome::unavailable, false, {}};
  fakeLink host;
  t.routes.received(host, false, hostHello);
  t.shared->answerAll();
  EXPECT_EQ(host.closedWith, closeCode::kUnavailable);
  EXPECT_EQ(t.routes.hostsOnline(), 0u);
}
