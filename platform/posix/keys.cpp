/*
 * Draws random bytes from the kernel, describes who may reach a file, sets environment variables,
 * and moves key bytes through pipes. ReadPipedKey drains standard input or a named pipe;
 * KeyPassage goes the other way, filling an anonymous pipe and naming its reading end as a path
 * that opens only while the object holds that end.
 */
#include "platform/keys.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/read_descriptor.h"

namespace platform {

int RandomBytes(uint8_t* bytes, size_t count) noexcept {
  size_t got = 0;
  // getrandom may give fewer bytes than asked, so each round goes on behind those already there; a
  // |count| of zero returns 0 at once.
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
  // The mask drops the file type but keeps the set-id and sticky bits: 0100644 becomes 0644.
  return FileAccess{static_cast<unsigned>(mode & 07777),
                    (mode & S_IRGRP) != 0,
                    (mode & S_IWGRP) != 0,
                    (mode & S_IROTH) != 0,
                    (mode & S_IWOTH) != 0,
                    status.st_uid == geteuid(),
                    static_cast<unsigned long>(status.st_uid),
                    {},
                    S_ISREG(mode),
                    S_ISFIFO(mode)};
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

ReadStatus ReadPipedKey(const char* path, char* buffer, size_t capacity, size_t* size,
                        int* error) noexcept {
  *size = 0;
  *error = 0;
  // A named pipe is opened waiting for its writer, as any reader of it waits.
  const int fd = path == nullptr ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return ReadStatus::kCannotOpen;
  }
  ReadStatus result = ReadStatus::kRead;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    *error = errno;
    result = ReadStatus::kCannotOpen;
  } else if (path != nullptr && !S_ISFIFO(status.st_mode)) {
    // Only a path is held to being a pipe; standard input may be a file or a terminal too.
    result = ReadStatus::kNotRegular;  // something else took its place
  } else {
    result = ReadAll(fd, reinterpret_cast<uint8_t*>(buffer), capacity, size);
    if (result == ReadStatus::kFailed) *error = errno;
  }
  // Standard input was not opened here, so it stays open for the rest of the process.
  if (path != nullptr) close(fd);
  return result;
}

KeyPassage::~KeyPassage() {
  if (end_ >= 0) close(static_cast<int>(end_));
}

int KeyPassage::Open(const char* bytes, size_t size) noexcept {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  // A key file's few bytes fit in any pipe's buffer: the write never waits
  // for the reader, who comes only once the writing end is closed and reads
  // them, then the end of the file.
  int error = 0;
  for (size_t done = 0; error == 0 && done < size;) {
    const ssize_t n = write(ends[1], bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      error = errno;
    }
  }
  close(ends[1]);
  if (error != 0) {
    close(ends[0]);
    return error;
  }
  try {
    // With a reading end of 5 the name is "/dev/fd/5". It means something only where that
    // descriptor is open, and O_CLOEXEC closes it on exec.
    name_ = "/dev/fd/" + std::to_string(ends[0]);
  } catch (...) {
    close(ends[0]);
    return ENOMEM;
  }
  // Stored only on success: the failures above close the end themselves, and the destructor must
  // not close it again.
  end_ = ends[0];
  return 0;
}

}  // namespace platform
