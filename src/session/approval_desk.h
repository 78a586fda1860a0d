// The connection requests of one session and the threads that ask the
// local user about them. The read task hands each request over and never
// waits. At most two threads of the session ask: one waits on the open
// question, the other brings it the newest request, which replaces the open
// one (refused by the interface) at most once every `interval` unless the
// open one has been answered. Requests overtaken before they were asked are
// refused without asking. A burst of requests therefore costs two threads
// and one new popup every few seconds, and the request that comes last is
// asked about at most `interval` after the one before it. Requests refused
// without asking are reported once per run, not one by one: a run ends
// when the next question goes up or when no request is left waiting.
//
// Threads: offer() and stop() from any thread but a hook's; the hooks run
// on the desk's own threads (a last report on stop()'s), never two answers
// for one request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace host {

struct connectionRequest {
  std::int64_t rid = 0;
  std::string ip;            // as shown and logged
  std::uint64_t number = 0;  // the session's running count of requests
};

class approvalDesk {
 public:
  struct hooks {
    // The request is about to be asked (its popup goes up).
    std::function<void(const connectionRequest& request)> asking;
    // Asks the local user; blocks until answered or replaced. True: allowed.
    std::function<bool(const connectionRequest& request)> ask;
    // The reply to the relay and whatever follows from the answer; shown is
    // false for a request refused without asking.
    std::function<void(const connectionRequest& request, bool allowed, bool shown)> answer;
    // A run of requests refused without asking has ended: how many, and
    // the newest of them.
    std::function<void(std::uint64_t count, const connectionRequest& newest)> passedOver;
  };
  static constexpr int askers = 2;

  approvalDesk(hooks h, std::chrono::nanoseconds interval);
  ~approvalDesk();  // stops
  approvalDesk(const approvalDesk&) = delete;
  approvalDesk& operator=(const approvalDesk&) = delete;

  void offer(connectionRequest request);
  // The relay withdrew its requests up to this number: one still waiting
  // its turn is refused without asking.
  void withdraw(std::uint64_t upTo);
  // Nothing more is asked or answered; a question still open ends on its
  // own, and its thread then ends too. A run of requests already refused
  // without asking is reported first, and a hook other than ask that is
  // running is waited for: after stop() only ask may still run.
  void stop();

 private:
  struct state;
  static void work(std::shared_ptr<state> st);
  // Reports the run counted so far, if any, with the lock released meanwhile.
  static void reportRun(state& st, std::unique_lock<std::mutex>& lock);

  std::shared_ptr<state> state_;
};

}  // namespace host
