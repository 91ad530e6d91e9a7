// Wiping memory that held secrets, where the compiler would drop a plain store.

#ifndef ENCRYPTION_PLATFORM_SECURE_WIPE_H_
#define ENCRYPTION_PLATFORM_SECURE_WIPE_H_

#include <cstddef>

namespace platform {

// SecureWipe sets |bytes| bytes at |p| to zero through writes that the
// compiler may not drop, even when the memory is never read again. Key bytes
// and copies of key text are wiped with it. With |bytes| 0 nothing is
// touched, so |p| may then be null; a null |p| with any other count, or a
// count past the end of the memory, writes through it as it is (a fault, or
// memory beyond it zeroed). Nothing is checked.
void SecureWipe(void* p, size_t bytes) noexcept;

// WipeStackBelow zeroes |kBytes| of the stack just below its caller's frame:
// where the frames of the functions that the caller called before lay, and
// whatever they left there, such as the values that the compiler kept in
// them where registers ran short. |kBytes| must be several times their
// depth: a smaller area leaves what lies below it, and one larger than the
// stack has room for overflows it (a fault).
template <size_t kBytes>
[[gnu::noinline]] void WipeStackBelow() noexcept {
  unsigned char area[kBytes];
  SecureWipe(area, sizeof area);
}

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_SECURE_WIPE_H_
