// Reading a whole open file, shared by the file operations and the key file.

#ifndef ENCRYPTION_PLATFORM_POSIX_READ_DESCRIPTOR_H_
#define ENCRYPTION_PLATFORM_POSIX_READ_DESCRIPTOR_H_

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace platform {

// Reads from |fd| until the end of the file into |buffer|, and sets |*size|.
// kTooLarge when there is more than |capacity|; kFailed when a read fails,
// with errno as that read left it.
// Nothing is read into memory outside |buffer| (no stream buffer of the
// runtime's), so no copy of a key file's bytes is left where it cannot be wiped.
ReadStatus ReadAll(int fd, uint8_t* buffer, size_t capacity, size_t* size) noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_POSIX_READ_DESCRIPTOR_H_
