// A viewer PNG of a few hundred bytes that declares a huge size must be
// refused from its header, before its pixels are allocated. Tracks the
// largest C++ allocation of this program (libspng's own working memory is
// outside it; it is a few rows).
#include <gtest/gtest.h>

#include <atomic>

#include "clip/clip_sync.h"
#include "clip/clipboard_content.h"
#include "clipfmt/image.h"
#include "images.h"
#include "support/fake_connection.h"
#include "support/replaced_new.h"
#include "support/test_clipboard.h"

namespace {
std::atomic<std::size_t> largest{0};
[[maybe_unused]] const bool tracking = [] {
  testing_support::allocationWatch().allocated = [](void*, std::size_t size) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {}
  };
  return true;
}();
}  // namespace

namespace host {
namespace {

TEST(ImageBomb, HugeDeclaredSizeIsRefusedBeforeAnyPixelBuffer) {
  const std::string bomb = cliptest::pngDeclaring(16384, 16384);
  ASSERT_LT(bomb.size(), 200u);
  testing_support::fakeConnection out;
  testing_support::testClipboard clipboard;
  std::atomic<bool> viewing{true};
  clipSync sync(out, clipboard, viewing);

  largest = 0;
  sync.fromViewerImage(bomb);
  EXPECT_LT(largest.load(), 64u * 1024);
  EXPECT_EQ(clipboard.writes(), 0);
  ASSERT_EQ(out.sent().size(), 1u);
  EXPECT_NE(out.sent()[0].data.find("이미지를 클립보드에 올리지 못했습니다"), std::string::npos);
}

// A genuine 1-bit picture of 8192 x 8192 is a few KB of PNG that inflate
// to 8 MiB of bits, within what deflate can hold, and would become a
// 256 MiB DIB: a picture larger than the screen (and than a 4K screen) is
// refused from its header.
TEST(ImageBomb, OneBitPictureFarLargerThanTheScreenIsRefusedFromItsHeader) {
  const std::string bomb = cliptest::oneBitPNG(8192, 8192);
  ASSERT_LT(bomb.size(), 16u * 1024);
  testing_support::fakeConnection out;
  testing_support::testClipboard clipboard;
  clipboard.setScreenPixels(1920 * 1080);
  std::atomic<bool> viewing{true};
  clipSync sync(out, clipboard, viewing);

  largest = 0;
  sync.fromViewerImage(bomb);
  EXPECT_LT(largest.load(), 64u * 1024);
  EXPECT_EQ(clipboard.writes(), 0);
  ASSERT_EQ(out.sent().size(), 1u);
  EXPECT_NE(out.sent()[0].data.find("이미지를 클립보드에 올리지 못했습니다"), std::string::npos);

  // A screen's worth of the same picture is taken.
  out.clear();
  sync.fromViewerImage(cliptest::oneBitPNG(1920, 1080));
  EXPECT_EQ(clipboard.writes(), 1);
  EXPECT_TRUE(out.sent().empty());
}

}  // namespace
}  // namespace host
