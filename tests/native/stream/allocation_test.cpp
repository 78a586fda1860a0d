// Steady streaming must not allocate: once the grabber's buffers have grown
// to the largest piece, grabbing and encoding smaller pieces reuse them.
// Counts C++ allocations of this program (libjpeg's own working memory is
// outside this count).
#include "stream/capturer.h"
#include "support/replaced_new.h"
#include "support/test_desktop.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {
std::atomic<long> allocations{0};
[[maybe_unused]] const bool counting = [] {
  testing_support::allocationWatch().allocated = [](void*, std::size_t) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  };
  return true;
}();
}  // namespace

namespace host {
namespace {

using testing_support::bgrx;
using testing_support::testDesktop;

TEST(Allocation, NonePerFrameOnceBuffersHaveGrown) {
  for (int maxW : {1920, 1280}) {
    SCOPED_TRACE(maxW);
    testDesktop desk({{0, 0, 1920, 1080}});
    auto grabber = newCapturer(desk.screen, {0, 0, 1920, 1080});
    auto full = grabber->grab(false);
    frameEncoder encoder;
    (void)encoder.encode(grabber->frame(), full.r, maxW, 75);
    const long before = allocations.load();
    for (int frame = 0; frame < 20; ++frame) {
      desk.screen.fill({frame * 70, frame * 40, frame * 70 + 90, frame * 40 + 30},
                       bgrx(uint8_t(frame * 10 + 10), 0, 0));
      const change c = grabber->grab(false);
      ASSERT_TRUE(c.changed);
      EXPECT_FALSE(encoder.encode(grabber->frame(), c.r, maxW, 65).empty());
      EXPECT_FALSE(grabber->grab(false).changed);
    }
    EXPECT_EQ(allocations.load() - before, 0);
  }
}

}  // namespace
}  // namespace host
