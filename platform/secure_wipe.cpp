#include "platform/secure_wipe.h"

#include <cstring>

namespace platform {

void SecureWipe(void* p, size_t bytes) noexcept {
  if (bytes == 0) return;
  std::memset(p, 0, bytes);
  // Nothing reads the memory again, so to the compiler the memset is a dead
  // store it may drop. The empty asm takes the address and says that it reads
  // memory: the zeros must be there before it, whatever can see this code
  // (link-time optimisation included).
  asm volatile("" : : "r"(p) : "memory");
}

}  // namespace platform
