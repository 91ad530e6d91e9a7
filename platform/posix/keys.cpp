#include "platform/keys.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

int RandomBytes(uint8_t* bytes, size_t count) noexcept {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = getrandom(bytes + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    got += static_cast<size_t>(n);
  }
  return 0;
}

std::optional<FileAccess> AccessOf(const char* path) noexcept {
  struct stat status;
  if (stat(path, &status) != 0) return std::nullopt;
  const mode_t mode = status.st_mode;
  return FileAccess{static_cast<unsigned>(mode & 07777),
                    (mode & S_IRGRP) != 0,
                    (mode & S_IWGRP) != 0,
                    (mode & S_IROTH) != 0,
                    (mode & S_IWOTH) != 0,
                    status.st_uid == geteuid(),
                    static_cast<unsigned long>(status.st_uid),
                    {},
                    S_ISREG(mode)};
}

std::string AccessWords(const FileAccess& access) {
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", access.mode);
  return std::string("mode ") + mode;
}

std::string PrivateAdvice(const std::string* name) {
  return "chmod 600 " + (name != nullptr ? *name : std::string("on it"));
}

std::string OwnerWords(const FileAccess& access) {
  return "uid " + std::to_string(access.owner);
}

const char* PrivateFileWords() noexcept {
  return "with mode 600";
}

const char* NewKeyFileWords() noexcept {
  return "mode 0600";
}

int SetEnvironment(const char* name, const char* value) noexcept {
  const int result = value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  return result == 0 ? 0 : errno;
}

}  // namespace platform
