// Where a Windows file handle reads and writes, and how long its file is:
// for the two writers that write a file in place (the library's and the
// command's).

#ifndef ENCRYPTION_PLATFORM_WINDOWS_FILE_POSITION_H_
#define ENCRYPTION_PLATFORM_WINDOWS_FILE_POSITION_H_

#include <windows.h>

#include <cstdint>

namespace platform {

// Moves the handle's position to |offset| from the start; false, with the
// system's error set, when it cannot.
inline bool Seek(HANDLE file, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != FALSE;
}

// Makes the file |length| bytes long, its position left there.
inline bool SetLength(HANDLE file, uint64_t length) {
  return Seek(file, length) && SetEndOfFile(file) != FALSE;
}

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_FILE_POSITION_H_
