// Win32 errors told as the errno values that the platform headers speak.

#ifndef ENCRYPTION_PLATFORM_WINDOWS_ERRORS_H_
#define ENCRYPTION_PLATFORM_WINDOWS_ERRORS_H_

namespace platform {

// The errno value nearest to the Win32 error |win32Error| (GetLastError()):
// ENOENT for a missing file or folder, EEXIST, EACCES, EBUSY for a file
// that another process holds, ENOSPC, EPIPE for a pipe whose other end is
// gone, and so on; EIO for any other.
int ErrnoOf(unsigned long win32Error);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_ERRORS_H_
