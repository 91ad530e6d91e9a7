// The channel through which the deployment's settings reach the library: the
// process environment, and small files that it names.

#ifndef ENCRYPTION_PLATFORM_SETTINGS_H_
#define ENCRYPTION_PLATFORM_SETTINGS_H_

#include <cerrno>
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

// What ReadSmallFile makes of a file.
enum class SmallFileStatus {
  kRead,        // the whole file is in the buffer
  kCannotOpen,  // no such file, no access: |*error| tells
  kNotRegular,  // a folder, a pipe, a device: not waited on, not read
  kFailed,      // a read failed: |*error| tells
  kTooLarge,    // the file holds more than the buffer's capacity
};

// Reads the whole file at |path| straight into |buffer|, through no buffer of
// the runtime's, so that no copy of what it holds is left behind elsewhere,
// and sets |*size| to the bytes read. Regular files only, and none waited
// on. On kCannotOpen and kFailed, |*error| is the system's error number (an
// errno value); on any result but kRead, |buffer| may hold part of the file.
SmallFileStatus ReadSmallFile(const char* path, char* buffer, size_t capacity, size_t* size,
                              int* error) noexcept;

// What the read loop's |read| means for ReadSmallFile, the error number of a
// failed read (errno, as the loop left it) into |*error|.
inline SmallFileStatus SmallFileStatusOf(ReadStatus read, int* error) noexcept {
  switch (read) {
    case ReadStatus::kRead:
      return SmallFileStatus::kRead;
    case ReadStatus::kTooLarge:
      return SmallFileStatus::kTooLarge;
    default:
      *error = errno;
      return SmallFileStatus::kFailed;
  }
}

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_SETTINGS_H_
