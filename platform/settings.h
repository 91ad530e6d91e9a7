// The channel through which the deployment's settings reach the library: the
// process environment, and small files that it names.

#ifndef ENCRYPTION_PLATFORM_SETTINGS_H_
#define ENCRYPTION_PLATFORM_SETTINGS_H_

#include <cstddef>

#include "platform/file_system.h"

namespace platform {

// What ReadEnvironment gives besides a length.
inline constexpr long kNotSet = -1;
inline constexpr long kTooLong = -2;

// Copies the value of the environment variable |name|, as it is now, into
// |buffer|, NUL-terminated, and returns its length; kNotSet when the variable
// is not set, kTooLong when its value does not fit. The caller wipes the copy.
long ReadEnvironment(const char* name, char* buffer, size_t capacity) noexcept;

// Reads the whole file at |path| straight into |buffer|, through no buffer of
// the runtime's, so that no copy of what it holds is left behind elsewhere,
// and sets |*size| to the bytes read. Regular files and pipes only
// (kNotRegular). On POSIX systems a pipe is read as far as it holds bytes
// already, none waited on (one with a writer and nothing in it fails with
// EAGAIN); on Windows, where a pipe's server writes only once its client
// has connected, a pipe is read to its end, waited on for 10 seconds at
// most (EAGAIN then). On kCannotOpen and kFailed, |*error| is the system's
// error number (an errno value), else 0; on any result but kRead, |buffer|
// may hold part of the file.
ReadStatus ReadSmallFile(const char* path, char* buffer, size_t capacity, size_t* size,
                         int* error) noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_SETTINGS_H_
