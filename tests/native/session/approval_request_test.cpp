/*
 * askThrough hands a request into an approvalSlot and returns the answer given through that
 * request's finish(). In these tests askThrough blocks on an async thread while the main thread
 * plays the answering side, polling slot.take() until the request appears. They check the
 * request's address and deadline, that only the first answer counts, that a request put back and
 * then replaced makes its ask return false, and that a false result from the last callable refuses
 * without any taker.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "session/approval_request.h"

namespace host {
namespace {

using namespace std::chrono_literals;

TEST(ApprovalHandOff, AnswerTravelsBackOnceAndDeadlineIsThirtySeconds) {
  approvalSlot slot;
  auto before = std::chrono::steady_clock::now();
  auto asked = std::async(std::launch::async, [&] {
    return askThrough(slot, "10.0.0.9", [] {}, [] { return true; });
  });
  std::shared_ptr<approvalReq> req;
  // Up to 500 polls 2 ms apart, about a second, because the request is put into the slot from the
  // async thread at an unknown moment.
  for (int i = 0; i < 500 && !req; ++i) {
    req = slot.take();
    if (!req) std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(req);
  EXPECT_EQ(req->ip, "10.0.0.9");
  // The deadline is measured from a time taken before askThrough was called, so it lies between 30
  // s and 31 s after it.
  EXPECT_GE(req->deadline - before, 30s);
  EXPECT_LE(req->deadline - before, 31s);
  req->finish(true);
  req->finish(false);  // a second answer is dropped
  EXPECT_TRUE(asked.get());
  // The one take above emptied the slot, and answering leaves nothing behind in it.
  EXPECT_EQ(slot.take(), nullptr);
}

TEST(ApprovalHandOff, RequestReplacedBeforeItWasShownIsRefusedAtOnce) {
  approvalSlot slot;
  auto first = std::async(std::launch::async, [&] { return askThrough(slot, "a", [] {}, [] { return true; }); });
  // Wait until the first request is queued, and leave it queued.
  std::shared_ptr<approvalReq> queued;
  for (int i = 0; i < 500 && !queued; ++i) {
    queued = slot.take();
    if (!queued) std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(queued);
  // Putting the taken request back leaves the slot as if it had not yet been shown, so the second
  // ask replaces it and the first must return false within 2 s.
  slot.put(queued);
  auto second = std::async(std::launch::async, [&] { return askThrough(slot, "b", [] {}, [] { return true; }); });
  ASSERT_EQ(first.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(first.get());
  std::shared_ptr<approvalReq> shown;
  for (int i = 0; i < 500 && !shown; ++i) {
    shown = slot.take();
    if (!shown) std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->ip, "b");
  shown->finish(true);
  EXPECT_TRUE(second.get());
}

TEST(ApprovalHandOff, UndeliveredNoticeRefuses) {
  approvalSlot slot;
  bool waited = false;
  // No taker is needed here: the call runs on the test thread, and the first callable still runs
  // even though the result is false.
  EXPECT_FALSE(askThrough(slot, "10.0.0.9", [&] { waited = true; }, [] { return false; }));
  EXPECT_TRUE(waited);
}

}  // namespace
}  // namespace host
