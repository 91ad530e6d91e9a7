#include "platform/posix/read_descriptor.h"

#include <errno.h>
#include <unistd.h>

#include "platform/read_loop.h"

namespace platform {

ReadStatus ReadAll(int fd, uint8_t* buffer, size_t capacity, size_t* size) noexcept {
  const auto readSome = [fd](uint8_t* into, size_t count) noexcept {
    ssize_t got = 0;
    do {
      got = read(fd, into, count);
    } while (got < 0 && errno == EINTR);  // a signal before any byte came: not a failure
    return got;
  };
  return ReadUntilEnd(readSome, buffer, capacity, size);
}

}  // namespace platform
