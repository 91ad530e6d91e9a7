// The descriptor that a Handle holds on POSIX systems, for the system calls
// that take one.

#ifndef ENCRYPTION_PLATFORM_POSIX_DESCRIPTOR_H_
#define ENCRYPTION_PLATFORM_POSIX_DESCRIPTOR_H_

#include "platform/handle.h"

namespace platform {

// The descriptor of |handle|, -1 when it has none. A Handle is only ever
// made from a descriptor here, so the narrowing loses nothing.
inline int Fd(const Handle& handle) {
  return static_cast<int>(handle.get());
}

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_POSIX_DESCRIPTOR_H_
