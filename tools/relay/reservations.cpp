/*
 * Holds an ID for one address until a deadline. hold and heldElsewhere first drop the pairs that
 * are due, but only erase an ID whose own deadline has passed, so an ID held again outlives its
 * stale pair.
 */
#include "relay/reservations.h"

namespace relay {

void reservations::hold(const std::string& id, std::string addressKey, clock::time_point now) {
  expire(now);
  // A zero or negative keep holds nothing.
  if (keep_ <= clock::duration::zero()) return;
  held_[id] = entry{std::move(addressKey), now + keep_};
  order_.emplace_back(now + keep_, id);
}

bool reservations::heldElsewhere(const std::string& id, std::string_view addressKey, clock::time_point now) {
  expire(now);
  auto found = held_.find(id);
  return found != held_.end() && found->second.address != addressKey;
}

void reservations::expire(clock::time_point now) {
  while (!order_.empty() && order_.front().first <= now) {
    auto found = held_.find(order_.front().second);
    if (found != held_.end() && found->second.until <= now) held_.erase(found);
    order_.pop_front();
  }
}

}  // namespace relay
