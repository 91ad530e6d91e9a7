// The channel through which the deployment's settings reach the library: the
// process environment, and small files that it names.

#ifndef ENCRYPTION_PLATFORM_SETTINGS_H_
#define ENCRYPTION_PLATFORM_SETTINGS_H_

#include <cstddef>

namespace platform {

// What ReadEnvironment gives besides a length.
inline constexpr long kNotSet = -1;
inline constexpr long kTooLong = -2;

// Copies the value of the environment variable |name|, as it is now, into
// |buffer|, NUL-terminated, and returns its length; kNotSet when the variable
// is not set, kTooLong when its value does not fit. The caller wipes the copy.
long ReadEnvironment(const char* name, char* buffer, size_t capacity) noexcept;

// Reads the whole file at |path| straight into |buffer|, through no buffer of
// the runtime's, so that no copy of what it holds is left behind elsewhere.
// Returns the number of bytes read, or -1 when the file cannot be opened or
// read or holds more than |capacity| bytes.
long ReadSmallFile(const char* path, char* buffer, size_t capacity) noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_SETTINGS_H_
