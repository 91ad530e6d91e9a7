// The environment and the key file on Windows, through the C runtime's
// unbuffered file calls, so that no copy of the key is left in a stream's
// buffer.

#include "platform/settings.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/secure_wipe.h"

namespace platform {

const char* ReadEnvironment(const char* name) noexcept {
  return std::getenv(name);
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
