#ifndef ENCRYPTION_PLATFORM_SECURE_WIPE_H_
#define ENCRYPTION_PLATFORM_SECURE_WIPE_H_

#include <cstddef>

namespace platform {

// SecureWipe sets |bytes| bytes at |p| to zero through writes that the
// compiler may not drop, even when the memory is never read again. Key bytes
// and copies of key text are wiped with it.
void SecureWipe(void* p, size_t bytes) noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_SECURE_WIPE_H_
