// Win32 errors and NT statuses told as errno values, the way every
// platform-neutral header reports a failure: one table, for every Windows
// file of the command.

#ifndef ENCRYPTION_PLATFORM_WINDOWS_ERRORS_H_
#define ENCRYPTION_PLATFORM_WINDOWS_ERRORS_H_

#include <windows.h>

namespace platform {

// The errno value closest to the Win32 error |error|; EIO for one that has
// none closer.
int ErrnoOf(DWORD error);

// The errno of a read or a write of a stream that failed with |error|. A
// handle that takes no reads (or no writes) is told as POSIX tells a
// descriptor opened the other way, EBADF: the stand-in for a closed
// standard stream is one, and so is what Wine gives a process for a
// standard stream closed when it started.
int StreamErrnoOf(DWORD error);

// The errno value of the NT status |status| (a failure), through the Win32
// error that Windows gives it, but for the statuses that Win32 blurs: a
// folder where a file was wanted (EISDIR) and the other way (ENOTDIR).
int ErrnoOfStatus(LONG status);

// Whether |error| says that someone else holds the file in a way that
// shuts us out for now (a virus scanner, an indexer): worth a retry.
bool IsSharingViolation(DWORD error);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_ERRORS_H_
