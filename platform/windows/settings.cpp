// The environment and the key file on Windows, through the C runtime's
// unbuffered file calls, so that no copy of the key is left in a stream's
// buffer.

#include "platform/settings.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>

#include "platform/secure_wipe.h"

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

long ReadSmallFile(const char* path, char* buffer, size_t capacity) noexcept {
  const int fd = _open(path, _O_RDONLY | _O_BINARY);
  if (fd < 0) return -1;
  struct _stat status;
  long result = -1;
  if (_fstat(fd, &status) == 0 && (status.st_mode & _S_IFREG) != 0) {
    size_t total = 0;
    for (;;) {
      char probe = 0;
      const bool full = total == capacity;
      const int got = _read(fd, full ? &probe : buffer + total,
                            static_cast<unsigned>(full ? 1 : capacity - total));
      SecureWipe(&probe, 1);
      if (got < 0 || (got > 0 && full)) break;
      if (got == 0) {
        result = static_cast<long>(total);
        break;
      }
      total += static_cast<size_t>(got);
    }
  }
  _close(fd);
  return result;
}

}  // namespace platform
