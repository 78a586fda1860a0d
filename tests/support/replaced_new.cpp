/*
 * Replaces the plain forms of operator new and delete so that each allocation comes from malloc
 * and each release goes to free, with both passing through the hooks returned by allocationWatch.
 * A refusal by the allow hook, or a malloc failure, becomes bad_alloc in the throwing forms and
 * null in the nothrow forms.
 */
#include "support/replaced_new.h"

#include <cstdlib>
#include <new>

namespace testing_support {

allocationHooks& allocationWatch() {
  // A function-local static, so the hooks exist when the first operator new runs, even during
  // another static's construction.
  static allocationHooks hooks;
  return hooks;
}

}  // namespace testing_support

namespace {

void* watchedAllocate(std::size_t size) noexcept {
  auto& hooks = testing_support::allocationWatch();
  if (auto allow = hooks.allow.load(std::memory_order_relaxed); allow && !allow(size)) return nullptr;
  // A size of 0 asks malloc for 1 byte, so a zero-size new still gets a non-null block.
  void* block = std::malloc(size ? size : 1);
  if (auto allocated = hooks.allocated.load(std::memory_order_relaxed); block && allocated) allocated(block, size);
  return block;
}

void* watchedAllocateOrThrow(std::size_t size) {
  if (void* block = watchedAllocate(size)) return block;
  throw std::bad_alloc();
}

void watchedRelease(void* block) noexcept {
  // A null pointer skips the released hook but is still passed to free, which accepts it.
  if (auto released = testing_support::allocationWatch().released.load(std::memory_order_relaxed); block && released)
    released(block);
  std::free(block);
}

}  // namespace

// Every plain form, so that each allocation is matched by its own release.
void* operator new(std::size_t size) { return watchedAllocateOrThrow(size); }
void* operator new[](std::size_t size) { return watchedAllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return watchedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return watchedAllocate(size); }
void operator delete(void* p) noexcept { watchedRelease(p); }
void operator delete[](void* p) noexcept { watchedRelease(p); }
// The size argument is ignored because free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept { watchedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { watchedRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { watchedRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { watchedRelease(p); }
