// How long a test waits for what another thread or process brings about.
// Every wait in the tests is for a condition; its limit only ends a test
// that has already failed, so a generous limit costs nothing when all is
// well. Under ThreadSanitizer everything runs several times slower, and
// the test command runs that build beside others: there, each limit
// stretches by this factor, so that a slow machine is never a failure.
#pragma once

#include <chrono>

namespace testing_support {

#if defined(__SANITIZE_THREAD__)
inline constexpr int patienceFactor = 8;
#else
inline constexpr int patienceFactor = 1;
#endif

// A limit given for a plain build, as long as this build needs.
template <class Rep, class Period>
constexpr std::chrono::milliseconds patient(std::chrono::duration<Rep, Period> limit) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(limit) * patienceFactor;
}

}  // namespace testing_support
