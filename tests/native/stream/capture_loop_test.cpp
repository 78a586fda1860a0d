// The capture loop on an in-memory connection: write times that drive the
// quality level, how the loop ends, the frame timer, and viewer input with
// the release of what the viewer still holds.
#include "support/eventually.h"
#include "support/fake_connection.h"
#include "support/frame_header.h"
#include "stream/capture_loop.h"
#include "input/injected_input.h"
#include "session/session.h"
#include "support/test_desktop.h"
#include "support/test_ui.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace stream_tests {
namespace {

using testing_support::bgrx;
using testing_support::eventually;
using testing_support::fakeConnection;
using testing_support::sentMessage;
using testing_support::testDesktop;
using json = nlohmann::json;
using namespace std::chrono_literals;

// What the connection saw, in order: "frame WxH" for frames, the type (and
// level for "qual") for text.
std::vector<std::string> outline(const std::vector<sentMessage>& all) {
  std::vector<std::string> out;
  for (const sentMessage& w : all) {
    if (w.binary) {
      const testing_support::frameHeader f = testing_support::headerOf(w.data);
      out.push_back("frame " + std::to_string(f.sw) + "x" + std::to_string(f.sh));
      continue;
    }
    const json j = json::parse(w.data);
    std::string line = j["type"];
    if (line == "qual") line += " " + std::to_string(int(j["i"])) + (j["auto"] ? " auto" : "");
    out.push_back(line);
  }
  return out;
}

class CaptureLoopTest : public ::testing::Test {
 protected:
  CaptureLoopTest() {
    desk_.screen.fill({0, 0, 1920, 1080}, bgrx(50, 50, 50));
    // Every frame written is followed by a change on screen, so each cycle
    // has something to send.
    conn_->slowBinary({}, [this] { changeScreen(); });
  }

  void changeScreen() {
    const int n = ++changes_;
    desk_.screen.fill({(n * 70) % 1800, 500, (n * 70) % 1800 + 10, 510}, bgrx(uint8_t(n), 200, 0));
  }

  ~CaptureLoopTest() override {
    session_->endAdmission();
    session_->waitAnswersWritten();
  }

  // A viewer the user allowed: a request answered yes, then the relay's
  // viewer on. Only the newest request's yes lets a viewer attach.
  void allowViewer() {
    const int rid = ++requests_;
    conn_->push(R"({"type":"req","rid":)" + std::to_string(rid) + R"(,"ip":"10.0.0.1"})");
    ASSERT_EQ(ui_.waitRequest(), "10.0.0.1");
    ui_.answer(true);
    const std::string accept = R"({"rid":)" + std::to_string(rid) + R"(,"type":"accept"})";
    ASSERT_TRUE(conn_->waitFor([&](const std::vector<sentMessage>& all) {
      return std::any_of(all.begin(), all.end(), [&](const sentMessage& w) { return w.data == accept; });
    }));
    conn_->push(R"({"type":"viewer","on":true})");
  }

  std::future<host::error> startLoop() {
    return std::async(std::launch::async, [this] { return loop_.run(); });
  }

  static host::captureSettings loopSettings(testDesktop& desk) { return {&desk.screen, &desk.framesSent, 1, {}}; }

  testDesktop desk_;
  testing_support::testUI ui_;
  std::shared_ptr<fakeConnection> conn_ = std::make_shared<fakeConnection>();
  std::shared_ptr<host::session> session_ = std::make_shared<host::session>(conn_, desk_.forSession(&ui_));
  host::captureLoop loop_{session_->control, *session_, loopSettings(desk_)};
  std::atomic<int> changes_{0};
  int requests_ = 0;
};

TEST_F(CaptureLoopTest, SlowFrameWritesLowerTheLevelAndSendQual) {
  conn_->slowBinary(130ms, [this] { changeScreen(); });  // slower than 120 ms at 20 fps
  auto loop = startLoop();
  session_->setViewing(true);
  // Two slow frames, the level's change and a full frame: under a sanitizer
  // on a loaded machine that takes a while. Whatever came, the loop is then
  // ended, so that a failure here does not leave the test waiting for it.
  const bool reached = conn_->waitFor(
      [](const std::vector<sentMessage>& all) {
        auto o = outline(all);
        return std::find(o.begin(), o.end(), "frame 1600x900") != o.end();
      },
      60s);
  conn_->failBinary(true);
  ASSERT_TRUE(reached);
  ASSERT_EQ(loop.wait_for(testing_support::patient(5s)), std::future_status::ready);
  EXPECT_EQ(loop.get().message, "frame write failed");

  // Two slow writes in a row: one level down (1 to 2), announced, and the
  // new width brings a full frame with the monitors and cursor again.
  auto o = outline(conn_->sent());
  o.resize(8);
  EXPECT_EQ(o, (std::vector<std::string>{"mons", "cur", "frame 1920x1080", "frame 64x64", "qual 2 auto", "mons", "cur",
                                         "frame 1600x900"}));
  EXPECT_EQ(loop_.quality().Index(), 2);
}

TEST_F(CaptureLoopTest, OnlyAFailedFrameWriteEndsTheLoop) {
  conn_->failText(true);  // mons, cur and info fail: ignored
  const uint64_t before = desk_.framesSent.load();
  auto loop = startLoop();
  session_->setViewing(true);
  const bool reached = conn_->waitFor([](const std::vector<sentMessage>& all) { return all.size() >= 3; }, 60s);
  conn_->failBinary(true);
  ASSERT_TRUE(reached);
  ASSERT_EQ(loop.wait_for(testing_support::patient(5s)), std::future_status::ready);
  EXPECT_EQ(loop.get().message, "frame write failed");
  const auto all = conn_->sent();
  for (const sentMessage& w : all) EXPECT_TRUE(w.binary);
  EXPECT_EQ(desk_.framesSent.load() - before, all.size());
  EXPECT_EQ(desk_.screen.live(), 0);  // grabber closed on the way out
}

// A viewer that acknowledges frames has at most two on their way, whatever
// the screen does; each acknowledgement lets the next go at once, not at a
// tick. A viewer that does not is served at the frame rate.
TEST_F(CaptureLoopTest, AcknowledgementsPaceTheFrames) {
  const auto framesIn = [](const std::vector<sentMessage>& all) {
    return std::count_if(all.begin(), all.end(), [](const sentMessage& w) { return w.binary; });
  };
  const auto frames = [&] { return framesIn(conn_->sent()); };
  const auto atLeast = [&](long n) {
    return conn_->waitFor([&](const std::vector<sentMessage>& all) { return framesIn(all) >= n; }, 60s);
  };
  session_->setViewing(true);
  session_->control.acknowledged(0);  // the viewer's first word, before the loop looks
  auto loop = startLoop();
  ASSERT_TRUE(atLeast(2));
  // Every frame written changes the screen, yet nothing more goes out.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(frames(), 2);
  for (int acked = 1; acked <= 6; ++acked) {
    SCOPED_TRACE(acked);
    session_->control.acknowledged(acked);
    ASSERT_TRUE(atLeast(acked + 1));
    EXPECT_LE(frames(), acked + 2);
  }
  // Another viewer comes at once (the loop may not even see the first
  // leave): the frames on their way to the first are not waited for.
  session_->setViewing(false);
  session_->setViewing(true);
  session_->control.acknowledged(0);
  ASSERT_TRUE(atLeast(frames() + 2));
  conn_->failBinary(true);
  session_->control.acknowledged(100);
  ASSERT_EQ(loop.wait_for(testing_support::patient(5s)), std::future_status::ready);
  EXPECT_EQ(loop.get().message, "frame write failed");
}

// Ends the capture loop and its read task however the test leaves (a
// failed assertion included): the connection is closed, which ends the
// read task and with it the loop, and the read task is joined. Declared
// after the loop's future and the read task, so that it runs first.
struct endsTheSession {
  fakeConnection& conn;
  std::thread& reader;
  ~endsTheSession() {
    conn.close();
    if (reader.joinable()) reader.join();
  }
};

TEST_F(CaptureLoopTest, EndOfTheReadTaskEndsTheLoopIdleOrViewing) {
  for (bool viewing : {false, true}) {
    SCOPED_TRACE(viewing);
    auto conn = std::make_shared<fakeConnection>();
    auto s = std::make_shared<host::session>(conn, desk_.forSession(&ui_));
    host::captureLoop capture(s->control, *s, loopSettings(desk_));
    auto loop = std::async(std::launch::async, [&capture] { return capture.run(); });
    std::thread reader([s] { s->readLoop(); });
    endsTheSession atEnd{*conn, reader};
    if (viewing) {
      s->setViewing(true);
      ASSERT_TRUE(conn->waitFor([](const std::vector<sentMessage>& all) { return all.size() >= 3; }));
    }
    conn->close();
    reader.join();
    ASSERT_EQ(loop.wait_for(testing_support::patient(5s)), std::future_status::ready);
    EXPECT_EQ(loop.get().message, "connection closed");
    EXPECT_EQ(desk_.screen.live(), 0);
  }
}

// Asked for, every frame is followed by the record of where its time went;
// a new viewing starts without them until asked again.
TEST_F(CaptureLoopTest, TimingRecordFollowsEveryFrameOnlyWhenAsked) {
  const auto count = [](const std::vector<sentMessage>& all, bool binary) {
    return std::count_if(all.begin(), all.end(), [binary](const sentMessage& w) { return w.binary == binary; });
  };
  std::thread reader([s = session_] { s->readLoop(); });
  auto loop = startLoop();
  endsTheSession atEnd{*conn_, reader};
  const auto before = std::chrono::system_clock::now();
  allowViewer();
  conn_->push(R"({"t":"timing","on":true})");
  // the accept, mons, cur, then at least four records
  ASSERT_TRUE(conn_->waitFor([&](const std::vector<sentMessage>& all) { return count(all, false) >= 7; }));
  const size_t firstViewing = conn_->sent().size();
  conn_->push(R"({"type":"viewer","on":false})");
  ASSERT_TRUE(eventually([this] { return !session_->control.viewing; }));
  allowViewer();  // the next viewer, allowed, has not asked
  ASSERT_TRUE(conn_->waitFor([&](const std::vector<sentMessage>& all) {
    return all.size() > firstViewing && count({all.begin() + firstViewing, all.end()}, true) >= 4;
  }));
  conn_->failBinary(true);
  ASSERT_EQ(loop.wait_for(testing_support::patient(5s)), std::future_status::ready);
  (void)loop.get();
  const auto after = std::chrono::system_clock::now();
  conn_->close();
  reader.join();

  const std::vector<sentMessage> all = conn_->sent();
  const auto o = outline(all);
  const auto us = [](auto tp) {
    return std::chrono::duration_cast<std::chrono::microseconds>(tp.time_since_epoch()).count();
  };
  // The first frame may go before the request is read; from the first
  // record on, every frame of that viewing has its record right behind it.
  const auto end = o.begin() + std::ptrdiff_t(firstViewing);
  const auto first = std::find(o.begin(), end, "timing");
  ASSERT_NE(first, end);
  for (auto it = first; it + 1 < end; ++it) {
    if (it->starts_with("frame")) {
      EXPECT_EQ(*(it + 1), "timing") << (it - o.begin());
    }
    if (*it != "timing") continue;
    const json t = json::parse(all[size_t(it - o.begin())].data);
    EXPECT_GE(t["at"].get<int64_t>(), us(before));
    EXPECT_LE(t["at"].get<int64_t>(), us(after));
    for (const char* stage : {"grab", "detect", "enc", "send"}) EXPECT_GE(t[stage].get<int64_t>(), 0) << stage;
    if (it != first) {
      EXPECT_GT(t["idle"].get<int64_t>(), 0);  // a grab came before it
    }
  }
  // The next viewing (from its monitor list on): frames, no records.
  const auto again = std::find(end, o.end(), "mons");
  ASSERT_NE(again, o.end());
  EXPECT_EQ(std::count(again, o.end(), "timing"), 0);
  EXPECT_GE(std::count_if(again, o.end(), [](const std::string& l) { return l.starts_with("frame"); }), 1);
}

// A viewer's monitor and quality choices do not wake the loop (which would
// grab and encode at once, however fast they come): they wait for its
// next tick. Attaching or leaving does wake it.
TEST(CaptureControl, ViewerChoicesWaitForTheNextTick) {
  host::captureControl control;
  control.viewing = true;
  const auto now = std::chrono::steady_clock::now;
  for (int i = 0; i < 100; ++i) {
    control.chooseMonitor(i % 3);
    control.chooseQuality({i % 2 == 0, i % 7});
  }
  EXPECT_FALSE(control.waitWake(now()).woken);
  EXPECT_TRUE(control.force);
  EXPECT_EQ(control.mon, 99 % 3);
  EXPECT_EQ(control.takeQualityChoices().size(), 100u);
  control.setViewing(false);
  EXPECT_TRUE(control.waitWake(now()).woken);
  control.setViewing(true);
  EXPECT_TRUE(control.waitWake(now()).woken);
}

// Input arrives on the read task; before any capture it maps onto the
// primary screen, and what the viewer holds is let go when the viewing or
// the session ends.
TEST_F(CaptureLoopTest, InputIsReleasedWhenViewingOrSessionEnds) {
  std::thread reader([s = session_] { s->readLoop(); });
  allowViewer();
  for (const char* m : {R"({"t":"mm","x":1,"y":1})", R"({"t":"kd","k":17})", R"({"t":"md","x":0,"y":0,"b":0})",
                        R"({"t":"sas"})", R"({"type":"viewer","on":false})"})
    conn_->push(m);
  const std::string marker = " " + std::to_string(host::injectedInputMarker);
  const std::vector<std::string> afterViewing = {"pos 1919 1079",
                                                 "key 17 0x51 0x0" + marker,
                                                 "pos 0 0",
                                                 "mouse 0x2 0 0 0" + marker,
                                                 "taskmgr",
                                                 "key 17 0x51 0x2" + marker,
                                                 "mouse 0x4 0 0 0" + marker};
  ASSERT_TRUE(eventually([&] { return desk_.input.calls().size() >= afterViewing.size(); }));
  EXPECT_EQ(desk_.input.calls(), afterViewing);
  ASSERT_TRUE(conn_->waitFor([](const std::vector<sentMessage>& all) {
    return !all.empty() && json::parse(all.back().data)["type"] == "note";
  }));

  desk_.input.clear();
  allowViewer();
  for (const char* m : {R"({"t":"kd","k":165})", R"({"t":"md","x":0,"y":0,"b":2})"}) conn_->push(m);
  ASSERT_TRUE(eventually([&] { return desk_.input.calls().size() >= 3; }));
  conn_->close();  // the session ends with the key and the button down
  reader.join();
  EXPECT_EQ(desk_.input.calls(),
            (std::vector<std::string>{"key 165 0xe5 0x1" + marker, "pos 0 0", "mouse 0x8 0 0 0" + marker,
                                      "key 165 0xe5 0x3" + marker, "mouse 0x10 0 0 0" + marker}));
}

}  // namespace
}  // namespace stream_tests
