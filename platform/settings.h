// The channel through which the deployment's settings reach the library: the
// process environment, and small files that it names.

#ifndef ENCRYPTION_PLATFORM_SETTINGS_H_
#define ENCRYPTION_PLATFORM_SETTINGS_H_

#include <cstddef>

namespace platform {

// The value of the environment variable |name|, or null when it is not set.
// The text belongs to the environment: it is not copied.
const char* ReadEnvironment(const char* name) noexcept;

// Reads the whole file at |path| straight into |buffer|, through no buffer of
// the runtime's, so that no copy of what it holds is left behind elsewhere.
// Returns the number of bytes read, or -1 when the file cannot be opened or
// read or holds more than |capacity| bytes.
long ReadSmallFile(const char* path, char* buffer, size_t capacity) noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_SETTINGS_H_
