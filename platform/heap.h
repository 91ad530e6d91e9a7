// The heap: the per-call work buffers of the sealing tool and the tool itself.
//
// A failed allocation does not return to its caller: it throws std::bad_alloc,
// which every export catches at the boundary and turns into its failure result.

#ifndef ENCRYPTION_PLATFORM_HEAP_H_
#define ENCRYPTION_PLATFORM_HEAP_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace platform {

// HeapAllocate returns a block of |bytes| bytes whose contents are not
// defined, or throws std::bad_alloc.
void* HeapAllocate(size_t bytes);

// HeapRelease returns a block from HeapAllocate. A null pointer is ignored.
void HeapRelease(void* block) noexcept;

// HeapCreate makes one object on the heap. HeapDestroy releases it; only
// objects with no destructor work are made this way, so releasing the storage
// is all there is to it.
template <class T>
T* HeapCreate() {
  static_assert(std::is_trivially_destructible_v<T>);
  return new (HeapAllocate(sizeof(T))) T();
}

template <class T>
void HeapDestroy(T* object) noexcept {
  static_assert(std::is_trivially_destructible_v<T>);
  HeapRelease(object);
}

// HeapBuffer owns one block of bytes for the scope that made it.
class HeapBuffer {
 public:
  explicit HeapBuffer(size_t bytes) : data_(static_cast<uint8_t*>(HeapAllocate(bytes))) {}
  ~HeapBuffer() { HeapRelease(data_); }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;

  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_;
};

// Makes every later allocation fail until called again with false, so that
// tests can reach the failure paths. For tests only.
void SetHeapFailureForTesting(bool fail);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_HEAP_H_
