// The hand-off of one connection request from the task that asks to the
// window thread that shows it: a one-request slot and the request's own
// one-place answer channel. Platform-free; the popup is ui/approval_windows.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace host {

// How long the local user has to answer.
inline constexpr std::chrono::seconds approvalTimeout{30};

// One pending question, shared by the asking task and the window thread.
struct approvalReq {
  std::string ip;
  std::chrono::steady_clock::time_point deadline;
  std::promise<bool> res;  // the one answer: true allowed, false refused
  std::once_flag once;

  // Delivers the answer; any later call does nothing; never blocks.
  void finish(bool ok);
};

// The newest request the window thread has not taken yet.
class approvalSlot {
 public:
  // Queues the request. One still queued is never shown now, so it is
  // refused at once rather than left waiting for ever.
  void put(std::shared_ptr<approvalReq> req);
  // Takes the queued request out, or none.
  [[nodiscard]] std::shared_ptr<approvalReq> take();

 private:
  std::atomic<std::shared_ptr<approvalReq>> slot_;
};

// Asks on the calling task: waits until the interface runs, queues the
// request (deadline now + 30 s), tells the window thread and waits for the
// answer. A notice that cannot be delivered answers "refused".
[[nodiscard]] bool askThrough(approvalSlot& slot, const std::string& ip, const std::function<void()>& waitReady,
                              const std::function<bool()>& notifyWindow);

}  // namespace host
