#include "platform/settings.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/secure_wipe.h"

namespace platform {

const char* ReadEnvironment(const char* name) noexcept {
  return std::getenv(name);
}

long ReadSmallFile(const char* path, char* buffer, size_t capacity) noexcept {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t total = 0;
  long result = -1;
  for (;;) {
    // Ask for one byte more than fits, to tell a full buffer from a longer file.
    char probe;
    char* target = total < capacity ? buffer + total : &probe;
    const size_t room = total < capacity ? capacity - total : 1;
    const ssize_t got = ::read(fd, target, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    if (got == 0) {
      result = static_cast<long>(total);
      break;
    }
    if (total >= capacity) {
      SecureWipe(&probe, 1);
      break;  // longer than the buffer
    }
    total += static_cast<size_t>(got);
  }
  ::close(fd);
  return result;
}

}  // namespace platform
