#pragma once
// The oracle's failure: print what broke and abort, which libFuzzer
// reports as a finding and keeps the input of.

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "oracle failed: %s\n", what);
  std::abort();
}

}  // namespace fuzzing
