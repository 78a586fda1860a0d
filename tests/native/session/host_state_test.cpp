#include "session/host_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/temp_dir.h"
#include "support/test_ui.h"

namespace {

using namespace std::chrono_literals;
using host::steadyClock;
using testing_support::testUI;
using testing_support::uiCall;

steadyClock::time_point fakeNow;
steadyClock::time_point fakeClock() { return fakeNow; }

TEST(StateStore, SetStatePostsOnlyOnChangeButAlwaysForViewing) {
  host::stateStore store(&fakeClock);
  fakeNow = steadyClock::time_point(100s);
  EXPECT_EQ(store.setState(host::connState::waiting, ""), host::uiNotice::stateChanged);
  EXPECT_EQ(store.setState(host::connState::waiting, ""), host::uiNotice::none);
  EXPECT_EQ(store.setState(host::connState::asking, "10.0.0.9"), host::uiNotice::stateChanged);
  EXPECT_EQ(store.setState(host::connState::asking, "10.0.0.8"), host::uiNotice::stateChanged);
  EXPECT_EQ(store.setState(host::connState::viewing, "10.0.0.8"), host::uiNotice::stateChanged);
  EXPECT_EQ(store.snapshot().since, steadyClock::time_point(100s));
  fakeNow += 5s;
  EXPECT_EQ(store.setState(host::connState::viewing, "10.0.0.8"), host::uiNotice::stateChanged);
  EXPECT_EQ(store.snapshot().since, steadyClock::time_point(105s));
}

TEST(StateStore, StatusLastsSixSecondsAndRealChangesClearIt) {
  host::stateStore store(&fakeClock);
  fakeNow = steadyClock::time_point(1000s);
  EXPECT_EQ(store.setStatus("서버에 연결되어 있지 않습니다"), host::uiNotice::refresh);
  fakeNow += 5999ms;
  EXPECT_EQ(store.snapshot().status, "서버에 연결되어 있지 않습니다");
  fakeNow += 1ms;
  EXPECT_EQ(store.snapshot().status, "");

  (void)store.setStatus("a");
  (void)store.setState(host::connState::offline, "");  // no change: the status stays
  EXPECT_EQ(store.snapshot().status, "a");
  (void)store.setState(host::connState::waiting, "");
  EXPECT_EQ(store.snapshot().status, "");
  (void)store.setStatus("b");
  (void)store.setState(host::connState::waiting, "");
  EXPECT_EQ(store.snapshot().status, "b");
  (void)store.setState(host::connState::waiting, "x");  // peer changed
  EXPECT_EQ(store.snapshot().status, "");
}

TEST(StateStore, CopiedForOneAndAHalfSeconds) {
  host::stateStore store(&fakeClock);
  fakeNow = steadyClock::time_point(50s);
  EXPECT_FALSE(store.snapshot().copied);
  EXPECT_EQ(store.markCopied(), host::uiNotice::refresh);
  fakeNow += 1499ms;
  EXPECT_TRUE(store.snapshot().copied);
  fakeNow += 1ms;
  EXPECT_FALSE(store.snapshot().copied);
}

TEST(StateStore, SnapshotIsACopy) {
  host::stateStore store(&fakeClock);
  (void)store.addActivity("one");
  store.setQuality("화질 2/7 (자동)");
  store.setFPS(14);
  host::stateView view = store.snapshot();
  view.activity.push_back("mine");
  EXPECT_EQ(store.snapshot().activity.size(), 1u);
  EXPECT_EQ(view.quality, "화질 2/7 (자동)");
  EXPECT_EQ(view.fps, 14);
}

TEST(HostState, SettersPostThroughItsOwnBridge) {
  testUI ui;
  testUI other;
  host::hostState state;
  host::hostState unrelated;
  state.attachUI(&ui);
  unrelated.attachUI(&other);
  state.setState(host::connState::waiting, "");
  state.setState(host::connState::waiting, "");
  state.setQuality("화질 1/7");
  state.setStatus("s");
  state.markCopied();
  EXPECT_EQ(ui.posts(), (std::vector<uiCall>{uiCall::stateChanged, uiCall::refresh, uiCall::refresh}));
  EXPECT_EQ(state.currentState(), host::connState::waiting);
  EXPECT_TRUE(other.posts().empty());
  EXPECT_EQ(unrelated.currentState(), host::connState::offline);
  EXPECT_EQ(unrelated.snapshot().status, "");
}

TEST(ActivityLog, KeepsNewestThirtyAndWritesTheFile) {
  tempAppData app;
  testUI ui;
  host::hostState state;
  state.attachUI(&ui);
  for (int i = 1; i <= 31; ++i) state.logEvent("event " + std::to_string(i));
  auto activity = state.snapshot().activity;
  ASSERT_EQ(activity.size(), 30u);
  std::regex entry(R"(\d\d:\d\d\tevent (\d+))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(activity.front(), m, entry)) << activity.front();
  EXPECT_EQ(m[1], "2");
  ASSERT_TRUE(std::regex_match(activity.back(), m, entry));
  EXPECT_EQ(m[1], "31");
  EXPECT_EQ(ui.posts().size(), 31u);

  std::ifstream in(app.config() / "activity.log");
  std::string line;
  int lines = 0;
  std::regex fileLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  event (\d+))");
  while (std::getline(in, line)) {
    ++lines;
    ASSERT_TRUE(std::regex_match(line, m, fileLine)) << line;
    EXPECT_EQ(m[1], std::to_string(lines));
  }
  EXPECT_EQ(lines, 31);
  EXPECT_EQ(std::filesystem::status(app.config() / "activity.log").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(ActivityLog, RotatesOnlyAboveOneMebibyte) {
  struct row {
    std::uintmax_t size;
    bool rotated;
  };
  for (row r : {row{1048576, false}, row{1048577, true}}) {
    SCOPED_TRACE(r.size);
    tempAppData app;
    std::filesystem::create_directories(app.config());
    auto log = app.config() / "activity.log";
    auto old = app.config() / "activity.log.old";
    { std::ofstream(old) << "older\n"; }
    { std::ofstream(log) << std::string(r.size, 'x'); }
    host::appendActivityLog("next\n");
    if (r.rotated) {
      EXPECT_EQ(std::filesystem::file_size(old), r.size);
      EXPECT_EQ(std::filesystem::file_size(log), 5u);
    } else {
      EXPECT_EQ(std::filesystem::file_size(old), 6u);
      EXPECT_EQ(std::filesystem::file_size(log), r.size + 5);
    }
  }
}

TEST(ActivityLog, WithoutAppDataOnlyMemory) {
  unsetenv("AppData");
  host::hostState state;
  state.logEvent("only in memory");
  EXPECT_TRUE(state.snapshot().activity.back().ends_with("\tonly in memory"));
}

TEST(FmtElapsed, Table) {
  struct row {
    std::chrono::nanoseconds d;
    const char* text;
  };
  for (row r :
       {row{0s, "00:00"}, row{59900ms, "00:59"}, row{3599s, "59:59"}, row{3600s, "1:00:00"}, row{90061s, "25:01:01"}}) {
    EXPECT_EQ(host::fmtElapsed(r.d), r.text);
  }
}

}  // namespace
