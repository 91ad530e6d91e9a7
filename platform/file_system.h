// Whole-file reading and writing for the file operations, by wide path.
//
// A path is NUL-terminated UTF-16; the platform turns it into the operating
// system's own file name. A path that is not valid UTF-16 (an unpaired
// surrogate) names no file: every operation fails on it. Bytes are read and
// written exactly as they are, and no file stays open after a call returns.

#ifndef ENCRYPTION_PLATFORM_FILE_SYSTEM_H_
#define ENCRYPTION_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>

#include "platform/wide_string.h"

namespace platform {

// PathExists tells whether |path| names an existing file or directory.
bool PathExists(const WideString& path);

enum class ReadStatus {
  kRead,        // the whole file is in the buffer
  kCannotOpen,  // no such file, no access, not a valid name
  kFailed,      // a read failed part way, or the path names a directory
  kTooLarge,    // the file holds more than the buffer's capacity
};

// ReadFile reads the whole file at |path| into |buffer| and sets |*size|.
// Only when it returns kRead does it write to |buffer| at all: a file larger
// than |capacity| is refused before anything is stored.
ReadStatus ReadFile(const WideString& path, uint8_t* buffer, size_t capacity, size_t* size);

// WriteFile makes the file at |path| hold exactly the |size| bytes at |data|,
// creating it if need be. Returns false when it cannot be done; the file then
// keeps what it held (or is not created). The bytes go to a new file beside
// the destination, which replaces it only once complete: a failed or
// interrupted write never leaves the destination truncated or partial. An
// existing destination keeps its permission bits, and a symbolic link keeps
// pointing where it did while its target is replaced. Where no new file can be
// made beside an existing destination (a folder that is not writable), and
// where the destination is no regular file (a device, a pipe), it is written
// in place; a failed write there is still reported as false.
bool WriteFile(const WideString& path, const uint8_t* data, size_t size);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_FILE_SYSTEM_H_
