// Memory that runs out on demand, for the tests on glibc systems: a stand-in
// for malloc, preloaded into a child such as the encryption command with
// LD_PRELOAD, which passes every call on to the C library's own allocator
// (__libc_malloc) until ENCRYPTION_ALLOC_FAULT says otherwise. It holds a
// size: from the first allocation of exactly that many bytes made by a
// thread other than the process's first, every allocation that such a
// thread makes fails, as when memory runs out for the workers of a run
// while the thread that started them goes on. Allocations by other means
// (calloc, realloc) are not counted. A sanitizer's allocator, which comes
// first, never reaches it.

#include <errno.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

extern "C" void* __libc_malloc(size_t size);

namespace {

std::atomic<bool> exhausted{false};

// The size that sets it off, read once; 0 for none.
size_t Trigger() {
  static std::atomic<long> trigger{-1};
  long value = trigger.load(std::memory_order_relaxed);
  if (value < 0) {
    const char* setting = getenv("ENCRYPTION_ALLOC_FAULT");  // allocates nothing
    value = setting != nullptr ? strtol(setting, nullptr, 10) : 0;
    trigger.store(value < 0 ? 0 : value, std::memory_order_relaxed);
  }
  return static_cast<size_t>(value < 0 ? 0 : value);
}

bool OnFirstThread() {
  return syscall(SYS_gettid) == getpid();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* malloc(size_t size) {
  if (!OnFirstThread()) {
    if (size != 0 && size == Trigger()) exhausted.store(true);
    if (exhausted.load()) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  return __libc_malloc(size);
}
