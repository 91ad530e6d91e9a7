#include "platform/heap.h"

#include <atomic>
#include <cstdlib>

namespace platform {

namespace {
std::atomic<bool> failAllocations{false};
}  // namespace

void* HeapAllocate(size_t bytes) {
  // malloc(0) may return null on success; ask for one byte so that null
  // always means failure.
  void* block = failAllocations.load(std::memory_order_relaxed)
                    ? nullptr
                    : std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void HeapRelease(void* block) noexcept {
  std::free(block);
}

void SetHeapFailureForTesting(bool fail) {
  failAllocations.store(fail, std::memory_order_relaxed);
}

}  // namespace platform
