#include "relay/rate_limit.h"

#include <algorithm>

namespace relay {

rateLimit::verdict rateLimit::take(const std::string& key, clock::time_point now) {
  if (burst_ == 0) return verdict::allowed;
  if (keys_.size() > sweepAbove_) sweep(now);
  allowance& a = keys_.try_emplace(key, allowance{now}).first->second;
  const clock::time_point start = std::max(a.full, now);
  // Room for one more while the allowance is at most burst - 1 events short.
  if (start - now > every_ * (burst_ - 1)) {
    const verdict v = a.refused ? verdict::refusedAgain : verdict::refused;
    a.refused = true;
    return v;
  }
  a.full = start + every_;
  a.refused = false;
  return verdict::allowed;
}

// Keys whose allowance is whole again hold nothing worth keeping. Sweeping
// only once the table has doubled keeps the cost per event constant.
void rateLimit::sweep(clock::time_point now) {
  std::erase_if(keys_, [now](const auto& entry) { return entry.second.full <= now; });
  sweepAbove_ = std::max<std::size_t>(1024, keys_.size() * 2);
}

}  // namespace relay
