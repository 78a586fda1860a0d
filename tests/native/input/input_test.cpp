// Viewer input replayed through the recorded input calls: pointer mapping,
// buttons, wheels, keys, Ctrl+Alt+Del, hostile values, and the release of
// whatever the viewer still holds.
#include "input/injected_input.h"
#include "input/input_replay.h"
#include "support/test_desktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace host {
namespace {

using testing_support::testDesktop;

const std::string marker = std::to_string(injectedInputMarker);

std::string pos(long x, long y) { return "pos " + std::to_string(x) + " " + std::to_string(y); }
std::string mouse(const char* flags, int data = 0) {
  return std::string("mouse ") + flags + " 0 0 " + std::to_string(data) + " " + marker;
}
std::string key(int vk, const char* scan, const char* flags) {
  return "key " + std::to_string(vk) + " " + scan + " " + flags + " " + marker;
}

TEST(Input, PointerMapsFractionsOntoTheCapturedArea) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct pointerCase {
    rect area;
    double x, y;
    long px, py;
  };
  const long top = std::numeric_limits<int32_t>::max(), bottom = std::numeric_limits<int32_t>::min();
  const pointerCase cases[] = {
      {{1920, 0, 4480, 1440}, 0, 0, 1920, 0},
      {{1920, 0, 4480, 1440}, 1, 1, 4479, 1439},
      {{1920, 0, 4480, 1440}, 0.5, 0.5, 3199, 719},
      {{0, 0, 1920, 1080}, 0.99999, 0.001, 1918, 1},
      {{-1920, 0, 0, 1080}, -0.5, 1.5, -1920 - 959, 1618},  // not clamped
      {{-1920, 0, 0, 1080}, -0.0001, 0, -1920, 0},          // cut towards zero
      {{100, 50, 900, 650}, nan, -nan, 100, 50},
      {{100, 50, 900, 650}, inf, -inf, top, bottom},
      {{100, 50, 900, 650}, 1e300, -1e300, top, bottom},
      {{-1920, 0, 0, 1080}, -3e6, 0, bottom, 0},
  };
  testDesktop desk;
  for (const pointerCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    desk.input.clear();
    inputReplay replay(desk.input);
    EXPECT_FALSE(replay.apply({inputKind::mouseMove, c.x, c.y}, c.area));
    EXPECT_EQ(desk.input.calls(), std::vector<std::string>{pos(c.px, c.py)});
  }
}

TEST(Input, EventsBecomeTheClassicInputCalls) {
  struct eventCase {
    inputEvent event;
    std::vector<std::string> calls;
  };
  const int64_t big = int64_t(1) << 40;
  const eventCase cases[] = {
      {{inputKind::mouseDown, 0, 0, 0}, {pos(0, 0), mouse("0x2")}},
      {{inputKind::mouseUp, 1, 1, 0}, {pos(1919, 1079), mouse("0x4")}},
      {{inputKind::mouseDown, 0, 0, 1}, {pos(0, 0), mouse("0x20")}},
      {{inputKind::mouseUp, 0, 0, 1}, {pos(0, 0), mouse("0x40")}},
      {{inputKind::mouseDown, 0, 0, 2}, {pos(0, 0), mouse("0x8")}},
      {{inputKind::mouseUp, 0, 0, 2}, {pos(0, 0), mouse("0x10")}},
      {{inputKind::mouseDown, 0, 0, 5}, {pos(0, 0)}},
      {{inputKind::mouseDown, 0, 0, -1}, {pos(0, 0)}},
      {{inputKind::mouseUp, 0, 0, big}, {pos(0, 0)}},
      {{inputKind::wheel, 0, 0, 0, -120}, {mouse("0x800", -120)}},
      {{inputKind::hWheel, 0, 0, 0, 240}, {mouse("0x1000", 240)}},
      {{inputKind::wheel, 0, 0, 0, big + 5}, {mouse("0x800", 5)}},        // low 32 bits
      {{inputKind::wheel, 0, 0, 0, 0xFFFFFFFFll}, {mouse("0x800", -1)}},  // taken as signed
      {{inputKind::keyDown, 0, 0, 0, 0, 37}, {key(37, "0x65", "0x1")}},
      {{inputKind::keyUp, 0, 0, 0, 0, 37}, {key(37, "0x65", "0x3")}},
      {{inputKind::keyDown, 0, 0, 0, 0, 13}, {key(13, "0x4d", "0x0")}},
      {{inputKind::keyUp, 0, 0, 0, 0, 163}, {key(163, "0xe3", "0x3")}},
      {{inputKind::keyDown, 0, 0, 0, 0, 21}, {key(21, "0xf2", "0x0")}},
      {{inputKind::keyDown, 0, 0, 0, 0, 25}, {key(25, "0xf1", "0x0")}},
      {{inputKind::keyDown, 0, 0, 0, 0, 256 + 37}, {key(37, "0x65", "0x0")}},  // low byte; not the extended Left
      {{inputKind::keyDown, 0, 0, 0, 0, -1}, {key(255, "0x3f", "0x0")}},
  };
  testDesktop desk;
  for (const eventCase& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(int(c.event.kind)) + " b" + std::to_string(c.event.b) + " d" +
                 std::to_string(c.event.d) + " k" + std::to_string(c.event.k));
    desk.input.clear();
    inputReplay replay(desk.input);
    EXPECT_FALSE(replay.apply(c.event, {0, 0, 1920, 1080}));
    EXPECT_EQ(desk.input.calls(), c.calls);
  }
}

TEST(Input, ExtendedKeysAndScanCodes) {
  for (int vk = 0; vk < 256; ++vk) {
    const bool listed = (vk >= 33 && vk <= 40) || vk == 44 || vk == 45 || vk == 46 || vk == 91 || vk == 92 ||
                        vk == 93 || vk == 111 || vk == 144 || vk == 163 || vk == 165;
    EXPECT_EQ(extendedKey(vk), listed) << vk;
  }
  testDesktop desk;
  EXPECT_EQ(scanCode(desk.input, 21), 0xF2u);
  EXPECT_EQ(scanCode(desk.input, 25), 0xF1u);
  EXPECT_EQ(scanCode(desk.input, 65), 0x40u + 65);
}

TEST(Input, CtrlAltDelFollowsThePolicy) {
  const std::wstring policy = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\SoftwareSASGeneration";
  struct sasCase {
    const char* name;
    bool present;
    uint32_t value;
    bool sasFound;
    std::string_view text;
    std::vector<std::string> calls;
  };
  const sasCase cases[] = {
      {"no value", false, 0, true, taskManagerText, {"taskmgr"}},
      {"services only", true, 1, true, taskManagerText, {"taskmgr"}},
      {"applications", true, 2, true, sasSentText, {"sas 1"}},
      {"both", true, 3, true, sasSentText, {"sas 1"}},
      {"no SendSAS", true, 3, false, taskManagerText, {"taskmgr"}},
  };
  for (const sasCase& c : cases) {
    SCOPED_TRACE(c.name);
    testDesktop desk;
    if (c.present) desk.input.registry[policy] = {c.value, true};
    desk.input.sasAvailable = c.sasFound;
    inputReplay replay(desk.input);
    EXPECT_EQ(replay.apply({inputKind::ctrlAltDel}, {0, 0, 1920, 1080}), std::string(c.text));
    EXPECT_EQ(desk.input.calls(), c.calls);
  }
}

TEST(Input, ReleasesWhatTheViewerStillHolds) {
  testDesktop desk;
  inputReplay replay(desk.input);
  const rect area{0, 0, 1920, 1080};
  for (inputEvent e : {inputEvent{inputKind::keyDown, 0, 0, 0, 0, 162},  // left Ctrl
                       inputEvent{inputKind::keyDown, 0, 0, 0, 0, 165},  // right Alt
                       inputEvent{inputKind::keyDown, 0, 0, 0, 0, 165},  // auto-repeat
                       inputEvent{inputKind::keyDown, 0, 0, 0, 0, 65}, inputEvent{inputKind::keyUp, 0, 0, 0, 0, 65},
                       inputEvent{inputKind::mouseDown, 0, 0, 0}, inputEvent{inputKind::mouseDown, 0, 0, 2},
                       inputEvent{inputKind::mouseUp, 0, 0, 2}, inputEvent{inputKind::mouseDown, 0, 0, 1}})
    (void)replay.apply(e, area);
  EXPECT_TRUE(replay.holding());
  desk.input.clear();
  replay.releaseAll();
  EXPECT_EQ(desk.input.calls(),
            (std::vector<std::string>{key(165, "0xe5", "0x3"), key(162, "0xe2", "0x2"), mouse("0x4"), mouse("0x40")}));
  EXPECT_FALSE(replay.holding());
  desk.input.clear();
  replay.releaseAll();
  EXPECT_TRUE(desk.input.calls().empty());
}

}  // namespace
}  // namespace host
