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

// The errno value of the NT status |status| (a failure), through the Win32
// error that Windows gives it, but for the statuses that Win32 blurs: a
// folder where a file was wanted (EISDIR) and the other way (ENOTDIR).
int ErrnoOfStatus(LONG status);

// Whether |error| says that someone else holds the file in a way that
// shuts us out for now (a virus scanner, an indexer): worth a retry.
bool IsSharingViolation(DWORD error);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_ERRORS_H_
