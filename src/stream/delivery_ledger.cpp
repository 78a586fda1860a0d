#include "stream/delivery_ledger.h"

#include <algorithm>

namespace host {

void deliveryLedger::restart() { *this = deliveryLedger(); }

void deliveryLedger::sent(clock::time_point at) { writes_.push({++sent_, at}); }

std::chrono::nanoseconds deliveryLedger::arrived(clock::time_point at) {
  const std::chrono::nanoseconds whole = std::max<std::chrono::nanoseconds>(at - writes_.front().at, {});
  writes_.pop();
  shortest_ = shortest_ ? std::min(*shortest_, whole) : whole;
  last_ = whole - *shortest_;
  return last_;
}

bool deliveryLedger::lineFree(std::chrono::nanoseconds interval) const {
  if (!acking_) return true;
  const std::int64_t room = last_ < interval ? 2 : 1;
  return onTheirWay() < room;
}

}  // namespace host
