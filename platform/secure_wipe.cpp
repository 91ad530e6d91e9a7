#include "platform/secure_wipe.h"

namespace platform {

void SecureWipe(void* p, size_t bytes) noexcept {
  // Volatile stores are observable behaviour, so none of them may be elided.
  volatile unsigned char* q = static_cast<volatile unsigned char*>(p);
  for (size_t i = 0; i < bytes; ++i) q[i] = 0;
}

}  // namespace platform
