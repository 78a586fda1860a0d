// Watching the C++ allocations of a test program. A program that adds
// tests/support/replaced_new.cpp to its sources gets every plain form of
// operator new and delete replaced by malloc and free, each allocation and
// release passing through the hooks set here (nothing is watched while a
// hook is empty). Hooks run inside operator new: they must not allocate.
#pragma once

#include <atomic>
#include <cstddef>

namespace testing_support {

struct allocationHooks {
  // Before an allocation: false refuses it (bad_alloc, or null for the
  // non-throwing forms).
  std::atomic<bool (*)(std::size_t size)> allow{nullptr};
  // After an allocation that succeeded.
  std::atomic<void (*)(void* block, std::size_t size)> allocated{nullptr};
  // Before a block goes back.
  std::atomic<void (*)(void* block)> released{nullptr};
};

allocationHooks& allocationWatch();

}  // namespace testing_support
