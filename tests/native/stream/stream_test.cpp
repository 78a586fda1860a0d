// The capture loop through a real relay session: what a viewer receives on
// attaching, for an unchanged screen, a black screen, monitor choices, a
// layout change and quality changes; and viewer input on the captured area.
#include "session/session_loop.h"
#include "stream_harness.h"

#include <gtest/gtest.h>

namespace stream_tests {
namespace {

using testing_support::bgrx;
using json = nlohmann::json;

const std::string blackText =
    "호스트 PC 화면이 검정색으로 캡처됩니다. 잠금 화면, 절전/모니터 꺼짐, UAC(권한 상승) 창, 원격 데스크톱 연결 끊김 "
    "상태인지 확인하세요.";

json mons(std::vector<json> list, int cur) { return {{"type", "mons"}, {"list", list}, {"cur", cur}}; }
json item(int w, int h, bool p) { return {{"w", w}, {"h", h}, {"p", p}}; }
json cur(const char* name) { return {{"type", "cur"}, {"c", name}}; }
json info(const std::string& text) { return {{"type", "info"}, {"msg", text}}; }

TEST_F(StreamTest, AttachSendsMonitorsCursorAndFullFrameThenOnlyChanges) {
  desk_.screen.fill({0, 0, 1920, 1080}, bgrx(40, 80, 120));
  connect();
  quiet();  // no viewer: nothing streamed, no grabber
  EXPECT_EQ(desk_.screen.opens(), 0);

  attach();
  EXPECT_EQ(text(), mons({item(1920, 1080, true)}, 0));
  EXPECT_EQ(text(), cur("default"));
  EXPECT_EQ(frame(), (frameHeader{1, 1920, 1080, 0, 0, 1920, 1080}));
  quiet();  // an unchanged screen sends nothing ...

  for (auto [id, name] : {std::pair{32513, "text"}, {32512, "default"}, {32649, "pointer"}}) {
    desk_.screen.showCursor(id);  // ... but every cursor change, once
    EXPECT_EQ(text(), cur(name));
  }
  quiet();

  desk_.screen.fill({65, 3, 66, 4}, bgrx(255, 255, 255));
  EXPECT_EQ(frame(), (frameHeader{1, 1920, 1080, 64, 0, 64, 64}));
  quiet();

  relay_.sendText(R"({"type":"viewer","on":false})");
  EXPECT_TRUE(eventually([&] { return desk_.screen.live() == 0; }));  // grabber closed
  desk_.screen.fill({0, 0, 100, 100}, bgrx(1, 2, 3));
  quiet();
  end();
}

TEST_F(StreamTest, BlackScreenIsReportedOncePerChange) {
  connect();
  attach();
  EXPECT_EQ(text(), mons({item(1920, 1080, true)}, 0));
  EXPECT_EQ(text(), cur("default"));
  EXPECT_EQ(text(), info(blackText));
  EXPECT_EQ(frame(), (frameHeader{1, 1920, 1080, 0, 0, 1920, 1080}));

  desk_.screen.fill({0, 0, 1920, 1080}, bgrx(200, 200, 200));
  EXPECT_EQ(text(), info(""));
  EXPECT_EQ(frame(), (frameHeader{1, 1920, 1080, 0, 0, 1920, 1080}));
  quiet();

  desk_.screen.fill({0, 0, 1920, 1080}, 0);
  EXPECT_EQ(text(), info(blackText));
  EXPECT_EQ(frame().sw, 1920);

  // A forced cycle (here a monitor choice) tells it again.
  relay_.sendText(R"({"t":"mon","i":-2})");
  EXPECT_EQ(text(), mons({item(1920, 1080, true)}, 0));
  EXPECT_EQ(text(), cur("default"));
  EXPECT_EQ(text(), info(blackText));
  EXPECT_EQ(frame().sw, 1920);
  end();
}

TEST_F(StreamTest, TwoMonitorsAndTheViewersChoice) {
  desk_.screen.setMonitors({{0, 0, 1920, 1080}, {-1920, 0, 0, 1080}});
  desk_.screen.fill({-1920, 0, 1920, 1080}, bgrx(90, 90, 90));
  connect();
  attach();
  const std::vector<json> both = {item(1920, 1080, false), item(1920, 1080, true)};
  EXPECT_EQ(text(), mons(both, 1));
  EXPECT_EQ(text(), cur("default"));
  EXPECT_EQ(frame(), (frameHeader{1, 1920, 1080, 0, 0, 1920, 1080}));
  EXPECT_EQ(desk_.screen.lastOpened(), (host::rect{0, 0, 1920, 1080}));

  struct choice {
    int i;
    host::rect captured;
    frameHeader full;
    int opens;  // grabbers made so far
  };
  for (choice c : {choice{1, {0, 0, 1920, 1080}, {1, 1920, 1080, 0, 0, 1920, 1080}, 1},  // same rectangle: kept
                   choice{0, {-1920, 0, 0, 1080}, {1, 1920, 1080, 0, 0, 1920, 1080}, 2},
                   choice{-1, {-1920, 0, 1920, 1080}, {1, 1920, 540, 0, 0, 1920, 540}, 3},
                   choice{7, {0, 0, 1920, 1080}, {1, 1920, 1080, 0, 0, 1920, 1080}, 4}}) {  // beyond: primary
    SCOPED_TRACE(c.i);
    relay_.sendText(R"({"t":"mon","i":)" + std::to_string(c.i) + "}");
    EXPECT_EQ(text(), mons(both, c.i));
    EXPECT_EQ(text(), cur("default"));
    EXPECT_EQ(frame(), c.full);
    EXPECT_EQ(desk_.screen.lastOpened(), c.captured);
    EXPECT_EQ(desk_.screen.opens(), c.opens);
    auto session = desk_.current.get();
    ASSERT_NE(session, nullptr) << "the session ended";
    EXPECT_EQ(*session->control.area.load(), c.captured);
  }
  quiet();
  end();
}

TEST_F(StreamTest, ResolutionChangeBringsMonitorsAndAFullFrame) {
  desk_.screen.fill({0, 0, 1920, 1080}, bgrx(90, 90, 90));
  connect();
  attach();
  EXPECT_EQ(text()["type"], "mons");
  EXPECT_EQ(text()["type"], "cur");
  EXPECT_EQ(frame().sw, 1920);
  desk_.screen.setMonitors({{0, 0, 1280, 1024}}, bgrx(90, 90, 90));
  // Until the next enumeration (within about 2 s) the old rectangle is
  // still grabbed; its frames may come first.
  json m;
  while (!(m = textSkippingFrames(15s)).is_null() && m["type"] != "mons") {}
  EXPECT_EQ(m, mons({item(1280, 1024, true)}, 0));
  EXPECT_EQ(frame(), (frameHeader{1, 1280, 1024, 0, 0, 1280, 1024}));
  end();
}

TEST_F(StreamTest, OnlyAWidthChangeForcesAFullFrame) {
  level_ = 0;
  desk_.screen.fill({0, 0, 1920, 1080}, bgrx(90, 90, 90));
  connect();
  attach();
  EXPECT_EQ(text()["type"], "mons");
  EXPECT_EQ(text()["type"], "cur");
  EXPECT_EQ(frame().sw, 1920);

  // 0 to 1: quality 75 to 65 at the same width; no frame for the same screen.
  relay_.sendText(R"({"t":"q","i":1})");
  json q = text();
  EXPECT_EQ(q, (json{{"type", "qual"}, {"i", 1}, {"n", 7}, {"auto", false}, {"fps", 20}, {"w", 1920}, {"q", 65}}));
  quiet();

  // 1 to 2: width 1920 to 1600, so everything again at the new size.
  relay_.sendText(R"({"t":"q","i":2})");
  EXPECT_EQ(text()["i"], 2);
  EXPECT_EQ(text()["type"], "mons");
  EXPECT_EQ(text()["type"], "cur");
  EXPECT_EQ(frame(), (frameHeader{1, 1600, 900, 0, 0, 1600, 900}));
  quiet();

  // Back to automatic mode at the same level: qual only.
  relay_.sendText(R"({"t":"q","m":"auto"})");
  q = text();
  EXPECT_EQ(q["i"], 2);
  EXPECT_EQ(q["auto"], true);
  quiet();
  end();
}

TEST_F(StreamTest, PointerFollowsTheCapturedArea) {
  desk_.screen.setMonitors({{0, 0, 1920, 1080}, {1920, 0, 4480, 1440}});
  desk_.screen.fill({0, 0, 4480, 1440}, bgrx(90, 90, 90));
  connect();
  attach();
  relay_.sendText(R"({"t":"mon","i":1})");
  ASSERT_TRUE(eventually([this] {
    auto shown = desk_.current.get()->control.area.load();
    return shown && *shown == host::rect{1920, 0, 4480, 1440};
  }));
  for (const char* m : {R"({"t":"mm","x":0,"y":0})", R"({"t":"mm","x":1,"y":1})", R"({"t":"mm","x":0.5,"y":0.5})"})
    relay_.sendText(m);
  ASSERT_TRUE(eventually([&] { return desk_.input.calls().size() >= 3; }));
  EXPECT_EQ(desk_.input.calls(), (std::vector<std::string>{"pos 1920 0", "pos 4479 1439", "pos 3199 719"}));
  end();
}

// The local user's "접속 종료" stops the viewer's input at the click: what
// the relay still had queued is not replayed, a key the viewer held is let
// go, and the next viewing is served again.
TEST_F(StreamTest, InputStopsAtTheLocalUsersClick) {
  connect();
  attach();
  relay_.sendText(R"({"t":"kd","k":65})");
  ASSERT_TRUE(eventually([&] { return desk_.input.calls().size() == 1; }));
  host::kickAction(desk_.current);
  for (;;) {  // the kick goes out among the frames
    auto m = relay_.next();
    ASSERT_TRUE(m) << "no kick";
    if (!m->binary && m->data == R"({"type":"kick"})") break;
  }
  // Queued at the relay before its "viewer off".
  relay_.sendText(R"({"t":"mm","x":0.5,"y":0.5})");
  relay_.sendText(R"({"t":"kd","k":66})");
  relay_.sendText(R"({"type":"viewer","on":false})");
  // A new viewing: its accept shows that everything before was read (the
  // last frames of the first viewing may come before it).
  relay_.sendText(R"({"type":"req","rid":2,"ip":"10.0.0.9"})");
  for (;;) {
    auto m = relay_.next();
    ASSERT_TRUE(m) << "no answer";
    if (!m->binary && m->data == R"({"rid":2,"type":"accept"})") break;
  }
  relay_.sendText(R"({"type":"viewer","on":true})");
  auto calls = desk_.input.calls();
  ASSERT_EQ(calls.size(), 2u) << ::testing::PrintToString(calls);
  EXPECT_TRUE(calls[1].starts_with("key 65 ")) << calls[1];
  EXPECT_NE(calls[1], calls[0]) << "the held key is let go";
  relay_.sendText(R"({"t":"mm","x":0,"y":0})");
  ASSERT_TRUE(eventually([&] { return desk_.input.calls().size() == 3; }));
  EXPECT_TRUE(desk_.input.calls()[2].starts_with("pos ")) << desk_.input.calls()[2];
  end();
}

}  // namespace
}  // namespace stream_tests
