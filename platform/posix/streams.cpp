#include "platform/streams.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/read_descriptor.h"

namespace platform {

namespace {

// Reads |fd| to its end into |buffer|; once it is full, one byte more tells
// a longer input, and nothing more is read. A stream's length is not known
// beforehand, so a longer one is told with no size.
Input ReadToEnd(int fd, uint8_t* buffer, size_t capacity) {
  size_t size = 0;
  switch (ReadAll(fd, buffer, capacity, &size)) {
    case ReadStatus::kRead:
      return {InputResult::kRead, 0, size};
    case ReadStatus::kTooLarge:
      return {InputResult::kTooLarge, 0, 0};
    // The read loop gives neither kCannotOpen nor kNotRegular.
    case ReadStatus::kCannotOpen:
    case ReadStatus::kNotRegular:
    case ReadStatus::kFailed:
      break;
  }
  return {InputResult::kFailed, errno, size};
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return PathKind::kMissing;
    if (errno == ENOTDIR) return PathKind::kThroughFile;
    if (errno == ELOOP) return PathKind::kLoop;
    return PathKind::kUnknown;
  }
  if (S_ISDIR(status.st_mode)) return PathKind::kFolder;
  if (S_ISREG(status.st_mode)) return PathKind::kRegular;
  if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) return PathKind::kStream;
  return PathKind::kOther;
}

bool NameExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

bool WriteText(int fd, const std::string& text) {
  FILE* const stream = fd == kStandardError ? stderr : stdout;
  errno = 0;
  if (fwrite(text.data(), 1, text.size(), stream) == text.size()) return true;
  if (errno == 0) errno = EIO;
  return false;
}

bool IsTerminal(int fd) {
  return isatty(fd) == 1;
}

bool CanRedrawLine(int fd) {
  const char* term = getenv("TERM");
  return IsTerminal(fd) && !(term != nullptr && strcmp(term, "dumb") == 0);
}

Input ReadInput(const std::string& path, uint8_t* buffer, size_t capacity) {
  if (path.empty()) return ReadToEnd(kStandardInput, buffer, capacity);
  // Blocking: a named pipe is opened when its writer comes, as any reader
  // of it would be.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return {errno == ENOENT ? InputResult::kMissing : InputResult::kFailed, errno, 0};
  }
  Input input = {InputResult::kFailed, 0, 0};
  struct stat status;
  if (fstat(fd, &status) != 0) {
    input.error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    input.result = InputResult::kFolder;
  } else if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > capacity) {
    input = {InputResult::kTooLarge, 0, static_cast<uint64_t>(status.st_size)};
  } else {
    input = ReadToEnd(fd, buffer, capacity);
  }
  close(fd);
  return input;
}

OutputStream::~OutputStream() {
  if (owned_) close(fd_);
}

int OutputStream::Open(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  // The path was a stream when it was looked at; what it leads to by the
  // time it opens (a named pipe waits for its reader first) may be a file
  // put in its place, which writes here would overwrite where it stands,
  // with no --force and no new file. Only a pipe or a character device is
  // written as a stream.
  struct stat status;
  if (fstat(fd, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
    close(fd);
    return EEXIST;
  }
  if (owned_) close(fd_);
  fd_ = fd;
  owned_ = true;
  return 0;
}

bool OutputStream::IsTerminal() const {
  return platform::IsTerminal(fd_);
}

int OutputStream::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd_, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return 0;
}

int OutputStream::Close() {
  if (!owned_) return 0;
  owned_ = false;
  return close(fd_) == 0 ? 0 : errno;
}

}  // namespace platform
