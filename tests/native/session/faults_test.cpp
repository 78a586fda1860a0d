// A relay session when something inside it fails. Memory that cannot be had
// for a large message, or an exception in the capture loop, ends the
// session with an error and the session loop dials again, instead of
// ending the process or leaving a waiter blocked for ever. And the buffer a
// large message needed is given back after it.
//
// This program replaces operator new: while a test asks for it, blocks of
// largeBlock bytes or more are refused, or counted while they live.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "net/ws_client.h"
#include "session/session_loop.h"
#include "session_harness.h"
#include "support/host_registration.h"
#include "support/replaced_new.h"

namespace {

constexpr std::size_t largeBlock = 4u << 20;
std::atomic<bool> refuseLarge{false};
std::atomic<bool> countLarge{false};

// Large blocks alive since counting began; a fixed table, as operator new
// must not allocate for itself.
struct largeBlocks {
  std::mutex mu;
  void* pointer[64] = {};
  std::size_t size[64] = {};
  std::atomic<int> count{0};

  void add(void* p, std::size_t n) {
    std::lock_guard lock(mu);
    for (int i = 0; i < 64; ++i)
      if (!pointer[i]) {
        pointer[i] = p;
        size[i] = n;
        ++count;
        return;
      }
  }
  void remove(void* p) {
    if (count.load() == 0 || !p) return;
    std::lock_guard lock(mu);
    for (int i = 0; i < 64; ++i)
      if (pointer[i] == p) {
        pointer[i] = nullptr;
        --count;
        return;
      }
  }
  std::size_t liveBytes() {
    std::lock_guard lock(mu);
    std::size_t total = 0;
    for (int i = 0; i < 64; ++i)
      if (pointer[i]) total += size[i];
    return total;
  }
  void clear() {
    std::lock_guard lock(mu);
    for (int i = 0; i < 64; ++i) pointer[i] = nullptr;
    count = 0;
  }
};
largeBlocks tracked;

[[maybe_unused]] const bool watching = [] {
  auto& watch = testing_support::allocationWatch();
  watch.allow = [](std::size_t n) { return n < largeBlock || !refuseLarge.load(); };
  watch.allocated = [](void* p, std::size_t n) {
    if (n >= largeBlock && countLarge.load()) tracked.add(p, n);
  };
  watch.released = [](void* p) { tracked.remove(p); };
  return true;
}();

}  // namespace

namespace {

using namespace session_tests;
using testing_support::relayFixture;

// Sets one of the flags above for the owner's lifetime.
class flagOn {
 public:
  explicit flagOn(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
  ~flagOn() { flag_ = false; }
  flagOn(const flagOn&) = delete;
  flagOn& operator=(const flagOn&) = delete;

 private:
  std::atomic<bool>& flag_;
};

// Reads on a thread of its own, so a reader left blocked cannot hold up
// the test.
std::future<host::readResult> readAsync(std::shared_ptr<host::wsConn> conn) {
  auto result = std::make_shared<std::promise<host::readResult>>();
  std::future<host::readResult> future = result->get_future();
  std::thread([conn, result] { result->set_value(conn->read()); }).detach();
  return future;
}

TEST(ClientFaults, AMessageThatCannotBeBufferedEndsTheConnectionWithAnError) {
  relayFixture relay;
  host::dialResult dialed = host::dial(relay.url(), fastSettings());
  ASSERT_FALSE(dialed.err) << dialed.err.message;
  ASSERT_TRUE(relay.accept());
  std::string big(12u << 20, 'x');  // made before large blocks are refused
  auto read = readAsync(dialed.conn);
  std::future_status status;
  {
    flagOn refusing(refuseLarge);
    (void)relay.sendBinary(big);  // the host may drop the connection before all of it is sent
    status = read.wait_for(testing_support::patient(10s));
  }
  ASSERT_EQ(status, std::future_status::ready) << "the reader was left waiting";
  host::readResult result = read.get();
  ASSERT_TRUE(result.err);
  EXPECT_NE(result.err.message.find("internal error"), std::string::npos) << result.err.message;
  // Writers learn of it too, at once.
  EXPECT_TRUE(dialed.conn->send(host::messageKind::text, "after"));
  EXPECT_TRUE(relay.waitEnded());
}

TEST(ClientFaults, TheReadBufferIsGivenBackAfterALargeMessage) {
  relayFixture relay;
  host::dialResult dialed = host::dial(relay.url(), fastSettings());
  ASSERT_FALSE(dialed.err) << dialed.err.message;
  ASSERT_TRUE(relay.accept());
  std::string big(12u << 20, 'y');
  tracked.clear();
  flagOn counting(countLarge);
  ASSERT_TRUE(relay.sendBinary(big));
  {
    host::readResult large = dialed.conn->read();
    ASSERT_FALSE(large.err) << large.err.message;
    EXPECT_EQ(large.data.size(), big.size());
  }
  ASSERT_TRUE(relay.sendText("small"));
  host::readResult small = dialed.conn->read();
  EXPECT_EQ(small.data, "small");
  std::size_t kept = tracked.liveBytes();
  tracked.clear();
  EXPECT_LT(kept, largeBlock) << "bytes of large blocks still held";
  dialed.conn->close();
}

// A screen that fails as soon as the capture loop opens it.
class failingScreen : public testing_support::testScreen {
 public:
  std::unique_ptr<host::screenCopy> open(const host::rect&) override { throw std::runtime_error("screen gone"); }
};

TEST(SessionFaults, AnExceptionInTheCaptureLoopEndsTheSessionAndTheLoopDialsAgain) {
  relayFixture relay;
  testing_support::testDesktop desk;
  failingScreen screen;
  testing_support::testUI& ui = testing_support::processUI();
  ui.reset();
  ui.autoAnswer(true);
  host::sessionDesktop desktop = desk.forSession(&ui);
  desktop.screen = &screen;
  std::atomic<int> sessions{0};
  host::loopSettings settings;
  settings.ws = fastSettings();
  settings.pause = 100ms;
  settings.keepGoing = [&] { return sessions++ < 2; };
  std::thread loop([&] { host::sessionLoop(relay.url(), {testing_support::testHostID, {}}, desktop, settings); });

  ASSERT_TRUE(relay.accept());
  relay.sendText(R"({"type":"req","rid":1,"ip":"10.0.0.9"})");
  for (;;) {
    auto m = relay.next();
    ASSERT_TRUE(m);
    if (m->data == R"({"rid":1,"type":"accept"})") break;
  }
  relay.sendText(R"({"type":"viewer","on":true})");  // the capture loop opens the screen
  EXPECT_TRUE(relay.waitEnded());
  EXPECT_TRUE(relay.accept(5s)) << "the session loop did not dial again";
  relay.drop();
  loop.join();
  ui.reset();
}

}  // namespace

namespace {

// A screen whose monitors cannot be listed once armed: the capture loop
// fails before it writes anything.
class armedScreen : public testing_support::testScreen {
 public:
  std::atomic<bool> armed{false};
  std::vector<host::rect> monitorRects() override {
    if (armed) throw std::runtime_error("screen gone");
    return testScreen::monitorRects();
  }
};

// An answer stuck behind a stalled write does not hold up the session's
// end: the connection is closed first, and whatever waits on it fails.
TEST(SessionFaults, AnAnswerStuckInAStalledWriteDoesNotHoldUpTheEnd) {
  relayFixture relay;
  testing_support::testDesktop desk;
  armedScreen screen;
  testing_support::testUI& ui = testing_support::processUI();
  ui.reset();
  host::sessionDesktop desktop = desk.forSession(&ui);
  desktop.screen = &screen;
  host::wsSettings settings = sessionSettings();
  settings.writeTimeout = std::chrono::hours(1);
  runningSession running(relay.url(), settings, desktop);
  ASSERT_TRUE(relay.accept());
  ASSERT_TRUE(relay.next());  // registration
  ASSERT_TRUE(relay.next());  // qual
  ASSERT_TRUE(eventually([&] { return desk.current.get() != nullptr; }));
  auto s = desk.current.get();

  relay.sendText(R"({"type":"req","rid":1,"ip":"10.0.0.9"})");
  ASSERT_EQ(ui.waitRequest(), "10.0.0.9");
  relay.pauseReading();
  ASSERT_FALSE(s->sendJSON({{"type", "last"}}));  // the last message the relay reads
  ASSERT_TRUE(relay.next());
  std::thread stuck([s] { (void)s->send(host::messageKind::binary, std::string(64 << 20, '\x01')); });
  // The big write is in flight until the relay reads again.
  ASSERT_TRUE(eventually([&] { return s->conn->sending(); }));
  ui.answer(true);  // its accept waits behind the stalled write
  screen.armed = true;
  relay.sendText(R"({"type":"viewer","on":true})");  // the capture loop fails, and the session ends
  const auto ended = running.waitEnd(20s);
  EXPECT_TRUE(ended.has_value()) << "the session's end waited for the stalled write";
  relay.drop();
  stuck.join();
  if (!ended) {
    EXPECT_TRUE(running.waitEnd(20s));
  }
  s.reset();
  ui.reset();
}

}  // namespace
