// The environment and the key file on Windows, through the C runtime's
// unbuffered file calls, so that no copy of the key is left in a stream's
// buffer.

#include "platform/settings.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "platform/read_loop.h"

namespace platform {

// The process's own environment block, as it is now: a host program may set
// the key there (SetEnvironmentVariable) just before it loads the library,
// which the C runtime's copy of the environment would not show.
long ReadEnvironment(const char* name, char* buffer, size_t capacity) noexcept {
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetEnvironmentVariableA(name, buffer, static_cast<DWORD>(capacity));
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return kNotSet;
  if (length >= capacity) return kTooLong;  // the size it would need
  return static_cast<long>(length);
}

ReadStatus ReadSmallFile(const char* path, char* buffer, size_t capacity, size_t* size,
                         int* error) noexcept {
  *size = 0;
  *error = 0;
  const int fd = _open(path, _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    *error = errno;
    // The runtime opens no folder, and tells one as a file it may not
    // read: it is no regular file, as elsewhere.
    const DWORD attributes = GetFileAttributesA(path);
    if (*error == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *error = 0;
      return ReadStatus::kNotRegular;
    }
    return ReadStatus::kCannotOpen;
  }
  const auto readSome = [fd](uint8_t* into, size_t count) noexcept {
    return _read(fd, into, static_cast<unsigned>(count));
  };
  ReadStatus result = ReadStatus::kRead;
  struct _stat status;
  if (_fstat(fd, &status) != 0) {
    *error = errno;
    result = ReadStatus::kCannotOpen;
  } else if ((status.st_mode & _S_IFREG) == 0) {
    result = ReadStatus::kNotRegular;
  } else {
    result = ReadUntilEnd(readSome, reinterpret_cast<uint8_t*>(buffer), capacity, size);
    if (result == ReadStatus::kFailed) *error = errno;
  }
  _close(fd);
  return result;
}

}  // namespace platform
