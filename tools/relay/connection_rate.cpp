/*
 * Keeps one rateLimit per factor, made on first use with a scaled burst and pace: factor 16 gets
 * 16 times the burst and a sixteenth of the interval.
 */
#include "relay/connection_rate.h"

namespace relay {

bool connectionRate::take(const std::vector<addressScope>& scopes, clock::time_point now) {
  if (burst_ == 0) return true;
  for (const addressScope& s : scopes) {
    rateLimit& rate = perFactor_.try_emplace(s.factor, burst_ * s.factor, every_ / s.factor).first->second;
    if (rate.take(s.key, now) != rateLimit::verdict::allowed) return false;
  }
  return true;
}

}  // namespace relay
