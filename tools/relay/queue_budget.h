// The bytes waiting in the outgoing queues of all connections together.
// Each queue has a bound of its own, but a thousand busy pairs would still
// hold a thousand times that; over the budget, the connections feeding the
// heaviest queues stop reading until the total has come down, while those
// that send little (input, clipboard text, pings) go on.
//
// Runs on the relay's network thread; shared by the connections.
#pragma once

#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange declared first

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>

namespace relay {

class queueBudget {
 public:
  // `limit` 0: no budget.
  queueBudget(const boost::asio::any_io_executor& ex, std::size_t limit);

  // A queue grew or shrank by `bytes`; `empty` says whether it was empty
  // before growing, or is empty after shrinking.
  void grew(std::size_t bytes, bool wasEmpty);
  void shrank(std::size_t bytes, bool nowEmpty);

  // Whether a connection feeding a queue of `queued` bytes must stop
  // reading: the total is over the budget and that queue holds at least its
  // even share of it.
  [[nodiscard]] bool holdsBack(std::size_t queued) const;
  // Wakes once the total has come down to three quarters of the budget (or
  // `wakeAll` is called).
  boost::asio::awaitable<void> waitRelief();
  // Wakes every waiter to look again (a connection among them has ended).
  void wakeAll();

  [[nodiscard]] std::size_t total() const { return total_; }

 private:
  std::size_t limit_;
  std::size_t total_ = 0;
  std::size_t queues_ = 0;  // queues holding anything
  std::size_t waiting_ = 0;
  boost::asio::steady_timer relief_;
};

}  // namespace relay
