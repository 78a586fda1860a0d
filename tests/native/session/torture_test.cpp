// The host against a relay that misbehaves on the wire: broken frames, a
// stalled or trickled upgrade, a connection that goes quiet, a relay that
// stops reading, and a thousand sessions opened and dropped. Each must end
// the session the sound way (the right close code, or the error that names
// the cause), and leave no thread or descriptor behind.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "session/host_state.h"
#include "session/session_loop.h"
#include "session_harness.h"
#include "support/host_registration.h"
#include "support/raw_relay.h"
#include "support/test_desktop.h"

namespace {

using namespace session_tests;
using testing_support::closePayload;
using testing_support::frameSpec;
using testing_support::rawRelay;
using testing_support::testUI;
namespace opcode = testing_support::opcode;

std::size_t entries(const char* folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// What the process holds: threads, open descriptors, resident and heap memory.
struct footprint {
  std::size_t threads = entries("/proc/self/task");
  std::size_t descriptors = entries("/proc/self/fd");
  std::size_t residentKiB = [] {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / 1024;
  }();
  std::size_t heapBytes = mallinfo2().uordblks;
};

// The process is back to what it held before: every thread of the session
// ended, every socket closed.
void expectBackTo(const footprint& before) {
  EXPECT_TRUE(eventually([&] { return footprint{}.threads <= before.threads; }, 5s))
      << footprint{}.threads << " threads, " << before.threads << " before";
  EXPECT_TRUE(eventually([&] { return footprint{}.descriptors <= before.descriptors; }, 5s))
      << footprint{}.descriptors << " descriptors, " << before.descriptors << " before";
}

// sessionLoop on a thread of its own until the object goes: it then makes
// no further dial and waits for the loop to end.
class runningLoop {
 public:
  runningLoop(const std::string& url, const host::sessionDesktop& desktop, host::loopSettings settings) {
    settings.keepGoing = [this, more = settings.keepGoing] { return !stop_.load() && (!more || more()); };
    thread_ = std::thread([url, desktop, settings] {
      host::sessionLoop(url, {testing_support::testHostID, {}}, desktop, settings);
    });
  }
  ~runningLoop() {
    stop_ = true;
    thread_.join();
  }
  runningLoop(const runningLoop&) = delete;
  runningLoop& operator=(const runningLoop&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class TortureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.reset();
    // Sanitizer runtimes start a thread of their own with the process's
    // second thread; have it exist before any test counts threads.
    std::thread([] {}).join();
  }

  host::sessionDesktop desktop() { return desk_.forSession(&ui_); }

  // Takes the upgrade and the host's first two messages (registration, qual).
  void open() {
    ASSERT_TRUE(relay_.handshake());
    auto registration = relay_.readUntil(opcode::text);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->payload, testing_support::testRegistration);
    ASSERT_TRUE(relay_.readUntil(opcode::text));
  }

  testing_support::testDesktop desk_;
  testUI& ui_ = testing_support::processUI();
  rawRelay relay_;
};

std::string frame(std::uint8_t op, std::string payload, bool fin = true, std::uint8_t rsv = 0) {
  return testing_support::encodeFrame({.opcode = op, .payload = std::move(payload), .fin = fin, .rsv = rsv});
}

TEST_F(TortureTest, ProtocolViolationsCloseWithTheirCodeAndTheLoopDialsAgain) {
  struct row {
    const char* name;
    std::string bytes;
    int code;
  };
  const std::vector<row> rows = {
      {"reserved data opcode", frame(0x3, "x"), 1002},
      {"reserved control opcode", frame(0xB, ""), 1002},
      {"RSV1 without an extension", frame(opcode::text, R"({"type":"x"})", true, 4), 1002},
      {"RSV3 on a binary frame", frame(opcode::binary, "\x02zz", true, 1), 1002},
      {"masked frame from the server",
       testing_support::encodeFrame({.opcode = opcode::text, .payload = "{}", .masked = true}), 1002},
      {"ping of 126 bytes", frame(opcode::ping, std::string(126, 'p')), 1002},
      {"fragmented ping", frame(opcode::ping, "a", false), 1002},
      {"continuation without a start", frame(opcode::continuation, "tail"), 1002},
      {"text start, then a new text before the end", frame(opcode::text, "{", false) + frame(opcode::text, "}"), 1002},
      {"invalid UTF-8 in a text frame", frame(opcode::text, "{\"s\":\"\xC0\xAF\"}"), 1007},
      {"invalid UTF-8 split across fragments",
       frame(opcode::text, "\xE2\x82", false) + frame(opcode::continuation, "(", true), 1007},
      {"close with code 1005", frame(opcode::close, closePayload(1005)), 1002},
      {"close with code 999", frame(opcode::close, closePayload(999)), 1002},
      {"close with a one-byte payload", frame(opcode::close, "\x03"), 1002},
      {"close reason not UTF-8", frame(opcode::close, closePayload(1000, "\xFF")), 1002},
      // beyond the read limit, which is checked first
      {"length with the top bit set",
       testing_support::encodeFrame({.opcode = opcode::binary, .payload = "", .declaredLength = 1ull << 63}), 1009},
  };
  const footprint before;
  host::loopSettings settings;
  // a read deadline far from the close timeout, so that which one ended the
  // connection shows whatever the build's speed
  settings.ws = sessionSettings();
  settings.pause = 200ms;
  settings.ws.closeTimeout = 300ms;
  std::optional<runningLoop> loop(std::in_place, relay_.url(), desktop(), settings);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    open();
    ASSERT_TRUE(relay_.send(r.bytes));
    auto close = relay_.readUntil(opcode::close);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->closeCode(), r.code);
    // The relay keeps the connection open: the host hangs up after the
    // close timeout, long before its read deadline.
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_TRUE(relay_.waitClosed());
    EXPECT_LT(std::chrono::steady_clock::now() - closed, settings.ws.readTimeout / 2);
    relay_.drop();
    EXPECT_TRUE(eventually([this] { return desk_.state.currentState() == host::connState::offline; }));
  }
  loop.reset();
  EXPECT_EQ(relay_.accepted(), static_cast<int>(rows.size()));
  expectBackTo(before);
}

TEST_F(TortureTest, TheNextDialComesThreeSecondsAfterAnEnd) {
  host::loopSettings settings;  // the real pause
  settings.ws = fastSettings();
  runningLoop loop(relay_.url(), desktop(), settings);
  open();
  relay_.send(frame(0x3, "x"));
  ASSERT_TRUE(relay_.waitClosed());
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(relay_.accept(6s));
  const auto pause = std::chrono::steady_clock::now() - ended;
  relay_.drop();
  EXPECT_GE(pause, 2900ms);
  // well short of the next pause, however slow the build
  EXPECT_LT(pause, 5900ms);
}

TEST_F(TortureTest, AStalledOrTrickledUpgradeEndsAtTheHandshakeTimeout) {
  const footprint before;
  auto settings = fastSettings();
  settings.handshakeTimeout = 1s;
  for (auto perByte : {std::chrono::milliseconds::zero(), 50ms}) {
    SCOPED_TRACE(perByte.count());
    const auto start = std::chrono::steady_clock::now();
    runningSession session(relay_.url(), settings, desktop());
    ASSERT_TRUE(relay_.accept());
    auto request = relay_.readRequest();
    ASSERT_TRUE(request);
    if (perByte == perByte.zero()) {
      EXPECT_TRUE(relay_.waitClosed(3s)) << "accepted, never upgraded";
    } else {
      EXPECT_FALSE(relay_.upgrade(*request, perByte)) << "the whole answer took ~6 s; the host left";
    }
    auto err = session.waitEnd();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "dial: i/o timeout");
    // the trickled answer alone would take ~6 s
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    relay_.drop();
  }
  expectBackTo(before);
}

TEST_F(TortureTest, AConnectionThatGoesQuietEndsAtTheReadTimeout) {
  const footprint before;
  auto settings = fastSettings();
  settings.readTimeout = 500ms;
  {
    runningSession session(relay_.url(), settings, desktop());
    open();
    // From here the relay neither sends nor closes: a half-open connection.
    auto err = session.waitEnd();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "read: i/o timeout");
    EXPECT_TRUE(relay_.waitClosed());
  }
  relay_.drop();
  expectBackTo(before);
}

TEST_F(TortureTest, ARelayThatStopsReadingWhileTheHostStreams) {
  const footprint before;
  auto settings = fastSettings();
  settings.writeTimeout = 1s;
  settings.pongTimeout = 500ms;
  {
    runningSession session(relay_.url(), settings, desktop());
    ASSERT_TRUE(relay_.accept(5s, 4096));
    auto request = relay_.readRequest();
    ASSERT_TRUE(request && relay_.upgrade(*request));
    ASSERT_TRUE(relay_.readUntil(opcode::text));  // registration
    ui_.autoAnswer(true);
    relay_.send(frame(opcode::text, R"({"type":"req","rid":1,"ip":"10.0.0.9"})"));
    auto accept = relay_.readUntil(opcode::text);
    ASSERT_TRUE(accept);
    while (accept && accept->payload.find("accept") == std::string::npos) accept = relay_.readUntil(opcode::text);
    ASSERT_TRUE(accept);
    relay_.send(frame(opcode::text, R"({"type":"viewer","on":true})"));
    ASSERT_TRUE(relay_.readUntil(opcode::binary)) << "the first frame";
    // The screen keeps changing; the relay reads no more but keeps pinging.
    // Frames and pongs back up until a write deadline passes.
    std::atomic<bool> painting{true};
    std::thread painter([&] {
      for (std::uint32_t colour = 1; painting; ++colour) {
        desk_.screen.paint(
            [colour](int x, int y) { return colour * 2654435761u ^ static_cast<std::uint32_t>(x * 31 + y); });
        std::this_thread::sleep_for(20ms);
      }
    });
    // The pings keep the read deadline away: only the write or pong
    // deadline can end it, which the error names.
    std::optional<host::error> err;
    for (int i = 0; i < 300 && !(err = session.waitEnd(100ms)); ++i) relay_.send(frame(opcode::ping, "k"));
    painting = false;
    painter.join();
    ASSERT_TRUE(err) << "still running after 30 s";
    EXPECT_TRUE(err->message == "write: i/o timeout" || err->message == "pong: i/o timeout") << err->message;
    relay_.drop();
  }
  expectBackTo(before);
}

TEST_F(TortureTest, AThousandSessionsLeaveNothingBehind) {
  constexpr int sessions = 1000, warmUp = 100;
  host::loopSettings settings;
  settings.ws = fastSettings();
  settings.pause = 0ms;
  // Between sessions warmUp and warmUp + 1 the loop waits until the test
  // has taken its measure, so no session is half-built at that moment.
  std::atomic<int> started{0};
  std::promise<void> measured;
  settings.keepGoing = [&, gate = measured.get_future().share()] {
    const int n = started++;
    if (n == warmUp) gate.wait_for(10s);
    return n < sessions;
  };
  const footprint before;
  std::optional<footprint> warm;
  std::optional<runningLoop> loop(std::in_place, relay_.url(), desktop(), settings);
  for (int i = 0; i < sessions; ++i) {
    ASSERT_TRUE(relay_.handshake()) << "session " << i;
    ASSERT_TRUE(relay_.readUntil(opcode::text)) << "registration " << i;
    relay_.drop();
    if (i + 1 == warmUp) {
      EXPECT_TRUE(eventually([&] { return started.load() > warmUp && footprint{}.threads <= before.threads + 1; }));
      warm = footprint{};
      measured.set_value();
    }
  }
  loop.reset();
  expectBackTo(before);
  const footprint after;
  std::printf("after %d sessions: threads %zu -> %zu, descriptors %zu -> %zu\n", sessions, before.threads,
              after.threads, before.descriptors, after.descriptors);
  std::printf("resident %zu KiB after %d sessions, %zu KiB after %d; heap in use %zu -> %zu bytes\n", warm->residentKiB,
              warmUp, after.residentKiB, sessions, warm->heapBytes, after.heapBytes);
  // Growth of the heap per session once warm: a leak of even a small
  // record per session would show here.
  const double perSession =
      (static_cast<double>(after.heapBytes) - static_cast<double>(warm->heapBytes)) / (sessions - warmUp);
  std::printf("heap growth per session: %.1f bytes\n", perSession);
  EXPECT_LT(perSession, 64.0);
}

}  // namespace
