// Steady streaming must not allocate: once the grabber's buffers have grown
// to the largest piece, grabbing and encoding smaller pieces reuse them.
// Counts C++ allocations of this program (libjpeg's own working memory is
// outside this count).
#include "stream/capturer.h"
#include "support/test_desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

namespace {
void* counted(std::size_t size) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* countedOrThrow(std::size_t size) {
  if (void* p = counted(size)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Every plain form is replaced, so that each allocation is counted and
// matched by its own release.
void* operator new(std::size_t size) { return countedOrThrow(size); }
void* operator new[](std::size_t size) { return countedOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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
      desk.screen.fill({frame * 70, frame * 40, frame * 70 + 90, frame * 40 + 30}, bgrx(uint8_t(frame * 10 + 10), 0, 0));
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
