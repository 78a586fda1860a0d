#include "base/unique_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Handles are ints, -1 is none, and every close is recorded.
std::vector<int> closed;

struct intTraits {
  using handle = int;
  static int none() { return -1; }
  static void close(int h) { closed.push_back(h); }
};
using owner = host::uniqueHandle<intTraits>;

TEST(UniqueHandle, ClosesEachHandleOnceWhateverHappensToIt) {
  closed.clear();
  {
    owner empty;
    EXPECT_FALSE(empty);
    owner a(0);  // 0 is a handle like any other; only none() is none
    EXPECT_TRUE(a);
    owner b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), 0);
    owner c(1);
    c = std::move(b);  // 1 is closed, 0 moves on
    EXPECT_EQ(closed, std::vector<int>{1});
    owner& same = c;
    c = std::move(same);  // onto itself: nothing happens
    EXPECT_EQ(c.get(), 0);
    owner d(2);
    EXPECT_EQ(d.release(), 2);  // handed on: never closed here
    EXPECT_FALSE(d);
    d.reset(3);
    d.reset(4);
    owner e(5);
    *e.out() = 6;  // the handle held is closed before a call fills in the next
  }
  EXPECT_EQ(closed, (std::vector<int>{1, 3, 5, 6, 4, 0}));
}

}  // namespace
