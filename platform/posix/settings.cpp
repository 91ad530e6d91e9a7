#include "platform/settings.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/read_descriptor.h"

namespace platform {

long ReadEnvironment(const char* name, char* buffer, size_t capacity) noexcept {
  const char* value = std::getenv(name);
  if (value == nullptr) return kNotSet;
  const size_t length = std::strlen(value);
  if (length >= capacity) return kTooLong;
  std::memcpy(buffer, value, length + 1);
  return static_cast<long>(length);
}

ReadStatus ReadSmallFile(const char* path, char* buffer, size_t capacity, size_t* size,
                         int* error) noexcept {
  *size = 0;
  *error = 0;
  // Not blocking, and regular files and pipes only: a setting that names a
  // pipe with nothing in it, or a terminal, must not hang the program that
  // loads the library. A pipe gives what is in it already (the encryption
  // command hands a key over so), or fails at once.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return ReadStatus::kCannotOpen;
  }
  ReadStatus result = ReadStatus::kRead;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    *error = errno;
    result = ReadStatus::kCannotOpen;
  } else if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) {
    result = ReadStatus::kNotRegular;
  } else {
    result = ReadAll(fd, reinterpret_cast<uint8_t*>(buffer), capacity, size);
    if (result == ReadStatus::kFailed) *error = errno;
  }
  close(fd);
  return result;
}

}  // namespace platform
