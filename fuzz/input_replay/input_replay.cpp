// Viewer input replayed on random captured areas: pointer positions given
// as fractions 0 to 1 must land inside the area, any other number (huge,
// infinite, NaN) must still give a position without overflow, and after
// releaseAll no key or button the viewer pressed may still be down.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>

#include "common/check.h"
#include "input/input_replay.h"

namespace {

using fuzzing::check;

// The desktop as the replay sees it: where the pointer went, and which keys
// and buttons are down.
struct desktop final : host::inputSink {
  std::int32_t x = 0, y = 0;
  bool moved = false;
  std::set<std::uint8_t> keys;
  std::set<std::uint32_t> buttons;  // the down flags

  void setCursorPos(std::int32_t px, std::int32_t py) override {
    x = px;
    y = py;
    moved = true;
  }
  void mouseEvent(std::uint32_t flags, std::uint32_t, std::uint32_t, std::uint32_t, std::uintptr_t) override {
    static constexpr std::array<std::array<std::uint32_t, 2>, 3> pairs = {{{host::mouseLeftDown, host::mouseLeftUp},
                                                                           {host::mouseMiddleDown, host::mouseMiddleUp},
                                                                           {host::mouseRightDown, host::mouseRightUp}}};
    for (const auto& [down, up] : pairs) {
      if (flags & down) buttons.insert(down);
      if (flags & up) buttons.erase(down);
    }
  }
  void keybdEvent(std::uint8_t vk, std::uint8_t, std::uint32_t flags, std::uintptr_t) override {
    if (flags & host::keyUp) {
      keys.erase(vk);
    } else {
      keys.insert(vk);
    }
  }
  std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t) override { return code * 7 + 1; }
  host::dwordValue regDWORD(host::regRoot, const wchar_t*, const wchar_t*) override { return {3, true}; }
  bool sendSAS(bool) override { return true; }
  void openTaskManager() override {}
};

double fraction(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeProbability<double>();     // 0 to 1
    case 1: return in.ConsumeIntegralInRange(0, 1);     // the edges exactly
    default: return in.ConsumeFloatingPoint<double>();  // anything, infinities and NaN included
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  desktop desk;
  host::inputReplay replay(desk);
  while (in.remaining_bytes() > 0) {
    // A virtual-screen area of at least one pixel, as monitors give.
    const int x0 = in.ConsumeIntegralInRange(-32768, 32767), y0 = in.ConsumeIntegralInRange(-32768, 32767);
    const host::rect area{x0, y0, x0 + in.ConsumeIntegralInRange(1, 32768), y0 + in.ConsumeIntegralInRange(1, 32768)};
    host::inputEvent e;
    e.kind = static_cast<host::inputKind>(in.ConsumeIntegralInRange(0, 7));
    e.x = fraction(in);
    e.y = fraction(in);
    e.b = in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 4) : in.ConsumeIntegral<std::int64_t>();
    e.d = in.ConsumeIntegral<std::int64_t>();
    e.k = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 255) : in.ConsumeIntegral<std::int64_t>();
    desk.moved = false;
    (void)replay.apply(e, area);
    const bool pointer = e.kind == host::inputKind::mouseMove || e.kind == host::inputKind::mouseDown ||
                         e.kind == host::inputKind::mouseUp;
    check(desk.moved == pointer, "only pointer messages move the pointer");
    if (pointer && e.x >= 0 && e.x <= 1) check(desk.x >= area.x0 && desk.x < area.x1, "x within the area");
    if (pointer && e.y >= 0 && e.y <= 1) check(desk.y >= area.y0 && desk.y < area.y1, "y within the area");
    check(replay.holding() == (!desk.keys.empty() || !desk.buttons.empty()), "the replay knows what is held");
  }
  replay.releaseAll();
  check(desk.keys.empty(), "no key down after releaseAll");
  check(desk.buttons.empty(), "no button down after releaseAll");
  check(!replay.holding(), "nothing remembered after releaseAll");
  return 0;
}
