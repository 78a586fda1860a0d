/*
 * Tests the one-line status text built by stateLine from a stateView and the current time, and the
 * dot colour stateColor picks for each connState.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ui/state_line.h"

namespace host {
namespace {

using namespace std::chrono_literals;

TEST(StateLine, EveryState) {
  // now is moved 10 h past the clock's zero, so since = now - elapsed stays at or after it for
  // every row.
  steadyClock::time_point now{};
  now += 10h;
  struct Row {
    connState state;
    std::string peer;
    std::chrono::seconds elapsed;
    int fps;
    std::string quality;
    std::string want;
  };
  // Under an hour, elapsed time shows as mm:ss (75 s gives 01:15). From an hour it shows as
  // h:mm:ss (3725 s gives 1:02:05). fps is added only when nonzero and quality only when nonempty,
  // each after "  ·  ".
  const Row rows[] = {
      {connState::offline, "", 0s, 0, "", "네트워크와 서버 주소를 확인하는 중입니다"},
      {connState::waiting, "", 0s, 0, "", "상대방이 ID를 입력하면 승인 팝업이 표시됩니다"},
      {connState::asking, "10.0.0.9", 0s, 0, "", "10.0.0.9 에서 접속을 요청했습니다"},
      {connState::viewing, "10.0.0.9", 75s, 0, "", "10.0.0.9  ·  01:15"},
      {connState::viewing, "10.0.0.9", 75s, 12, "", "10.0.0.9  ·  01:15  ·  12fps"},
      {connState::viewing, "10.0.0.9", 3725s, 0, "화질 2/7 (자동)", "10.0.0.9  ·  1:02:05  ·  화질 2/7 (자동)"},
      {connState::viewing, "10.0.0.9", 5s, 30, "화질 1/7", "10.0.0.9  ·  00:05  ·  30fps  ·  화질 1/7"},
  };
  for (const Row& r : rows) {
    stateView view;
    view.state = r.state;
    view.peer = r.peer;
    view.since = now - r.elapsed;
    view.fps = r.fps;
    view.quality = r.quality;
    EXPECT_EQ(stateLine(view, now), r.want) << static_cast<int>(r.state) << " " << r.fps;
  }
}

// Each state gets its own colour, compared as rgb triples.
TEST(StateLine, DotColours) {
  EXPECT_EQ(stateColor(connState::waiting), rgb(34, 197, 94));
  EXPECT_EQ(stateColor(connState::asking), rgb(245, 158, 11));
  EXPECT_EQ(stateColor(connState::viewing), rgb(59, 130, 246));
  EXPECT_EQ(stateColor(connState::offline), rgb(239, 68, 68));
}

}  // namespace
}  // namespace host
