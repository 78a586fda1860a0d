// Polling for a condition that another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

#include "support/patience.h"

namespace testing_support {

// Polls until the predicate holds or the limit passes; the predicate's
// last answer.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + patient(limit);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

}  // namespace testing_support
