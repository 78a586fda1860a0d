#include "session/approval_desk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace host {
namespace {

using namespace std::chrono_literals;

// The session reads its answers and activity lines through the desk's
// hooks, from the desk's threads: once stop() has returned (at the
// session's end) none of them may still be running, or it would reach a
// session, and a host state, that are gone.
TEST(ApprovalDesk, StopWaitsForAnAnswerUnderWay) {
  std::mutex mu;
  std::condition_variable cv;
  bool answering = false;
  bool release = false;
  bool answerDone = false;
  std::promise<bool> user;
  std::shared_future<bool> choice = user.get_future().share();
  approvalDesk desk({[](const connectionRequest&) {},
                     [choice](const connectionRequest&) { return choice.get(); },
                     [&](const connectionRequest&, bool, bool) {
                       std::unique_lock lock(mu);
                       answering = true;
                       cv.notify_all();
                       cv.wait(lock, [&] { return release; });
                       answerDone = true;
                     },
                     [](std::uint64_t, const connectionRequest&) {}},
                    1ms);
  desk.offer({1, "10.0.0.1", 1});
  user.set_value(false);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return answering; }));
  }
  auto stopping = std::async(std::launch::async, [&] { desk.stop(); });
  EXPECT_EQ(stopping.wait_for(100ms), std::future_status::timeout) << "stop() returned while the answer was running";
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  stopping.get();
  std::lock_guard lock(mu);
  EXPECT_TRUE(answerDone);
}

}  // namespace
}  // namespace host
