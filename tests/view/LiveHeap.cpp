/*
 * Replaces global operator new and delete so that a test can ask how many heap bytes are live. The
 * forms defined here go through Allocate or Release, which share one atomic counter; memory taken
 * straight from malloc is not counted.
 */
#include "view/LiveHeap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Usable sizes rather than requested ones: the release side only knows those.
std::atomic<int64_t> gLiveBytes{0};

void* Allocate(std::size_t size) {
  // operator new must give a non-null pointer even for size zero, which malloc does not promise.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) gLiveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
  return block;
}

void Release(void* block) noexcept {
  if (!block) return;
  // The size has to be read before free, after which the block may no longer be queried.
  gLiveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
  std::free(block);
}
}  // namespace

namespace tvr::test {
int64_t LiveHeapBytes() { return gLiveBytes.load(std::memory_order_relaxed); }
}  // namespace tvr::test

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
// The size passed in is the requested one, which can be smaller than what Allocate counted, so it
// is ignored.
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
