/*
 * Tracks the total queued bytes and how many queues are non-empty; callers report changes through
 * grew and shrank and ask holdsBack before reading. A held connection awaits waitRelief, whose
 * timer never expires and is woken only by cancel.
 */
#include "relay/queue_budget.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace relay {

queueBudget::queueBudget(const boost::asio::any_io_executor& ex, std::size_t limit) : limit_(limit), relief_(ex) {
  relief_.expires_at(boost::asio::steady_timer::time_point::max());
}

void queueBudget::grew(std::size_t bytes, bool wasEmpty) {
  total_ += bytes;
  if (wasEmpty && bytes > 0) ++queues_;
}

void queueBudget::shrank(std::size_t bytes, bool nowEmpty) {
  total_ -= bytes;
  if (nowEmpty && bytes > 0) --queues_;
  if (waiting_ > 0 && total_ <= limit_ / 4 * 3) wakeAll();
}

bool queueBudget::holdsBack(std::size_t queued) const {
  if (limit_ == 0 || total_ <= limit_) return false;
  // With an 8 MiB limit over four busy queues, one holding 2 MiB or more is held back.
  return queued > 0 && queued >= limit_ / (queues_ > 0 ? queues_ : 1);
}

boost::asio::awaitable<void> queueBudget::waitRelief() {
  ++waiting_;
  boost::system::error_code ignored;
  co_await relief_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
  --waiting_;
}

void queueBudget::wakeAll() { relief_.cancel(); }

}  // namespace relay
