// What the file writer offers on POSIX systems beyond platform/file_writer.h:
// folders opened from a descriptor with the flags the caller adds, and a
// write by path, for platform::WriteFile and the POSIX tests.

#ifndef ENCRYPTION_PLATFORM_POSIX_FILE_WRITER_H_
#define ENCRYPTION_PLATFORM_POSIX_FILE_WRITER_H_

#include <string>

#include "platform/file_writer.h"

namespace platform {

// OpenFolder opens the folder |name| in |base| (AT_FDCWD, or a folder) to
// write files in it, with |flags| added (O_NOFOLLOW, say). A folder that may
// be searched but not read still takes files: it is opened only to be
// searched then (O_PATH), and cannot be synced. A descriptor, or -1 with
// errno set.
int OpenFolder(int base, const char* name, int flags);

// WriteFileAtPath is WriteFileAt in the folder of |path|, opened once, links
// on the way followed as any open follows them; the last name is used as it
// is. kFolder for a path that names no file; kFailed with the error when
// the folder cannot be opened.
WriteOutcome WriteFileAtPath(const std::string& path, const uint8_t* data, size_t size,
                             WriteRules rules);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_POSIX_FILE_WRITER_H_
