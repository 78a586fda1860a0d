#include "session/approval_desk.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace host {

using steady = std::chrono::steady_clock;

// Shared by the desk and its threads, so a thread still waiting on the
// user after the session has gone finds it intact.
struct approvalDesk::state {
  std::mutex mu;
  std::condition_variable cv;
  hooks h;
  std::chrono::nanoseconds interval;
  std::optional<connectionRequest> pending;    // the newest one not yet asked
  std::deque<connectionRequest> overtaken;     // to refuse without asking
  int threads = 0;                             // asking threads alive
  int asking = 0;                              // of them, waiting on the user
  steady::time_point askedAt{};                // when the last question went up
  std::uint64_t passedOver = 0;                // refused without asking, not yet reported
  connectionRequest newestPassedOver;          // the newest of them
  int reporting = 0;                           // hooks other than ask running now
  bool stopped = false;

  // Runs a hook other than ask with the lock released, unless the desk has
  // stopped: once stop() has returned, none runs or will run, so nothing
  // reaches the session after its end.
  template <class Call>
  void report(std::unique_lock<std::mutex>& lock, Call&& call) {
    if (stopped) return;
    ++reporting;
    lock.unlock();
    try {
      call();
    } catch (...) {
      // lost: a reply (the relay ends the request on its own) or a log line
    }
    lock.lock();
    if (--reporting == 0) cv.notify_all();
  }
};

approvalDesk::approvalDesk(hooks h, std::chrono::nanoseconds interval) : state_(std::make_shared<state>()) {
  state_->h = std::move(h);
  state_->interval = interval;
}

approvalDesk::~approvalDesk() { stop(); }

void approvalDesk::offer(connectionRequest request) {
  std::lock_guard lock(state_->mu);
  if (state_->stopped) return;
  if (state_->pending) state_->overtaken.push_back(std::move(*state_->pending));
  state_->pending = std::move(request);
  // Another thread only when every one there is waits on the user.
  if (state_->threads < askers && state_->asking == state_->threads) {
    try {
      std::thread(&approvalDesk::work, state_).detach();
      ++state_->threads;
    } catch (const std::system_error&) {
      // no thread now: the request waits for the next offer or a free thread
    }
  }
  state_->cv.notify_all();
}

void approvalDesk::withdraw(std::uint64_t upTo) {
  std::lock_guard lock(state_->mu);
  if (state_->stopped || !state_->pending || state_->pending->number > upTo) return;
  state_->overtaken.push_back(std::move(*state_->pending));
  state_->pending.reset();
  state_->cv.notify_all();
}

void approvalDesk::stop() {
  state& st = *state_;
  std::unique_lock lock(st.mu);
  if (st.stopped) return;
  st.pending.reset();
  st.overtaken.clear();
  reportRun(st, lock);
  st.stopped = true;
  st.cv.notify_all();
  // A reply or report under way ends before the session it reaches does.
  st.cv.wait(lock, [&] { return st.reporting == 0; });
}

void approvalDesk::reportRun(state& st, std::unique_lock<std::mutex>& lock) {
  if (st.passedOver == 0) return;
  const std::uint64_t count = std::exchange(st.passedOver, 0);
  connectionRequest newest = std::move(st.newestPassedOver);
  st.report(lock, [&] { st.h.passedOver(count, newest); });
}

void approvalDesk::work(std::shared_ptr<state> st) {
  std::unique_lock lock(st->mu);
  while (!st->stopped) {
    if (!st->overtaken.empty()) {
      connectionRequest request = std::move(st->overtaken.front());
      st->overtaken.pop_front();
      ++st->passedOver;
      st->newestPassedOver = request;
      st->report(lock, [&] { st->h.answer(request, false, false); });
      continue;
    }
    if (!st->pending) {
      // Nothing waits any more: the run ends here.
      if (st->passedOver > 0) {
        reportRun(*st, lock);
        continue;
      }
      st->cv.wait(lock);
      continue;
    }
    steady::time_point now = steady::now();
    if (st->asking > 0 && now < st->askedAt + st->interval) {
      // The open question stays up a while; a newer request waits its turn
      // (and may be overtaken itself meanwhile).
      st->cv.wait_until(lock, st->askedAt + st->interval);
      continue;
    }
    connectionRequest request = std::move(*st->pending);
    st->pending.reset();
    ++st->asking;
    st->askedAt = now;
    // The run ends as the next question goes up; what is overtaken from
    // now on belongs to the next one.
    reportRun(*st, lock);
    st->report(lock, [&] { st->h.asking(request); });
    if (st->stopped) {
      --st->asking;
      break;
    }
    lock.unlock();
    bool allowed = false;
    try {
      allowed = st->h.ask(request);
    } catch (...) {
      allowed = false;
    }
    lock.lock();
    --st->asking;
    st->cv.notify_all();  // a request waiting out the interval may go up now
    st->report(lock, [&] { st->h.answer(request, allowed, true); });
  }
  --st->threads;
}

}  // namespace host
