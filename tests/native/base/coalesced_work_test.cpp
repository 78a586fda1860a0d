#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "base/coalesced_work.h"
#include "support/eventually.h"

namespace {

using testing_support::eventually;

// A job that counts its runs and the most that ever ran at once, and holds
// its first run until the gate opens.
struct gatedJob {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> runs{0};
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};

  void operator()() {
    const int now = ++running;
    int seen = mostAtOnce.load();
    while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {}
    ++runs;
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return open; });
    --running;
  }
  void release() {
    {
      std::lock_guard lock(mu);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(CoalescedWork, ABurstOfRequestsCostsOneRunMoreAndOneWorker) {
  gatedJob job;
  host::coalescedWork work("test work", [&job] { job(); });
  work.request();
  ASSERT_TRUE(eventually([&] { return job.runs == 1; }));
  for (int i = 0; i < 200; ++i) work.request();  // while the first run is held
  job.release();
  ASSERT_TRUE(eventually([&] { return job.runs == 2 && job.running == 0; }));
  // Idle again: the next request runs once more.
  work.request();
  ASSERT_TRUE(eventually([&] { return job.runs == 3 && job.running == 0; }));
  EXPECT_EQ(job.mostAtOnce, 1);
}

TEST(CoalescedWork, AFailedRunDoesNotStopTheNextRequests) {
  std::atomic<int> runs{0};
  host::coalescedWork work("test work", [&runs] {
    if (++runs == 1) throw std::runtime_error("first run fails");
  });
  work.request();
  ASSERT_TRUE(eventually([&] { return runs == 1; }));
  // The failed worker may still be finishing: keep asking until one more run comes.
  ASSERT_TRUE(eventually([&] {
    work.request();
    return runs >= 2;
  }));
}

}  // namespace
