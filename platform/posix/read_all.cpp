#include "platform/posix/read_all.h"

#include <errno.h>
#include <unistd.h>

#include "platform/secure_wipe.h"

namespace platform {

ReadStatus ReadAll(int fd, uint8_t* buffer, size_t capacity, size_t* size) noexcept {
  ReadStatus status = ReadStatus::kRead;
  size_t total = 0;
  for (;;) {
    // Once the buffer is full, one more byte tells a full file from a longer one.
    uint8_t probe = 0;
    const bool full = total == capacity;
    const ssize_t got = read(fd, full ? &probe : buffer + total, full ? 1 : capacity - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      status = ReadStatus::kFailed;  // a directory, or an I/O error
      break;
    }
    if (got == 0) break;
    if (full) {
      SecureWipe(&probe, 1);
      status = ReadStatus::kTooLarge;
      break;
    }
    total += static_cast<size_t>(got);
  }
  *size = total;
  return status;
}

}  // namespace platform
