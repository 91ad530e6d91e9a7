// Files on POSIX systems: a wide path becomes a UTF-8 file name.

#include "platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/posix/read_all.h"

namespace platform {

namespace {

// UTF-16 to UTF-8. Fails on an unpaired surrogate, and on the empty path,
// which names no file.
bool ToFileName(const WideString& path, std::string* name) {
  const char16_t* p = path.Text();
  if (*p == u'\0') return false;
  name->clear();
  while (*p != u'\0') {
    char32_t c = *p++;
    if (c >= 0xd800 && c <= 0xdbff) {
      if (*p < 0xdc00 || *p > 0xdfff) return false;
      c = 0x10000 + ((c - 0xd800) << 10) + (char32_t{*p++} - 0xdc00);
    } else if (c >= 0xdc00 && c <= 0xdfff) {
      return false;
    }
    if (c < 0x80) {
      *name += static_cast<char>(c);
    } else if (c < 0x800) {
      *name += static_cast<char>(0xc0 | (c >> 6));
      *name += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      *name += static_cast<char>(0xe0 | (c >> 12));
      *name += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      *name += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      *name += static_cast<char>(0xf0 | (c >> 18));
      *name += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      *name += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      *name += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return true;
}

std::string Folder(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Follows symbolic links from |*name| to the file they end at, which need not
// exist yet. False when the chain is too long or a link cannot be read.
bool FollowLinks(std::string* name) {
  for (int hop = 0; hop < 40; ++hop) {
    char target[PATH_MAX];
    const ssize_t length = readlink(name->c_str(), target, sizeof target);
    if (length < 0) return errno == EINVAL || errno == ENOENT;  // not a link: the end
    if (static_cast<size_t>(length) == sizeof target || length == 0) return false;
    const std::string link(target, static_cast<size_t>(length));
    *name = link[0] == '/' ? link : Folder(*name) + link;
  }
  return false;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool WriteInPlace(const std::string& name, const uint8_t* data, size_t size) {
  const int fd = open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, data, size);
  return close(fd) == 0 && written;
}

// Creates a new, empty file in |folder| under a name no one else uses, and
// returns its descriptor (or -1 with errno set).
int CreateBeside(const std::string& folder, mode_t mode, std::string* name) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = folder + ".encryption-" + std::to_string(getpid()) + "-" +
            std::to_string(serial.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
    const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool PathExists(const WideString& path) {
  std::string name;
  struct stat status;
  return ToFileName(path, &name) && stat(name.c_str(), &status) == 0;
}

ReadStatus ReadFile(const WideString& path, uint8_t* buffer, size_t capacity, size_t* size) {
  std::string name;
  if (!ToFileName(path, &name)) return ReadStatus::kCannotOpen;
  // Regular files only, and an open that cannot block: a pipe or a device
  // would otherwise stall the caller, and every file export behind it.
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return ReadStatus::kCannotOpen;
  struct stat status;
  const ReadStatus result = fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
                                ? ReadStatus::kCannotOpen
                                : ReadAll(fd, buffer, capacity, size);
  close(fd);
  return result;
}

bool WriteFile(const WideString& path, const uint8_t* data, size_t size) {
  std::string name;
  if (!ToFileName(path, &name) || !FollowLinks(&name)) return false;
  if (name.back() == '/') return false;  // names a folder, existing or not

  struct stat status;
  const bool exists = stat(name.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) return false;
  if (exists && !S_ISREG(status.st_mode)) return WriteInPlace(name, data, size);
  // A destination that we may not write stays as it is, though its folder
  // would let us put another file in its place.
  if (exists && faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return false;

  const mode_t mode = exists ? status.st_mode & 07777 : 0666;
  std::string temporary;
  const int fd = CreateBeside(Folder(name), mode, &temporary);
  if (fd < 0) {
    // A folder that we may not add to, holding a file that we may write.
    if (exists && (errno == EACCES || errno == EPERM)) return WriteInPlace(name, data, size);
    return false;
  }
  // A new file's mode is masked by the umask, as for any new file; an
  // existing destination's bits are kept exactly, and its owner where we may
  // set it. The bytes reach the disk before the new file takes the
  // destination's place, so that a crash leaves the old file or the new one.
  bool done = WriteAll(fd, data, size);
  if (done && exists) {
    (void)!fchown(fd, status.st_uid, status.st_gid);  // before the mode: chown clears set-id bits
    done = fchmod(fd, mode) == 0;
  }
  done = done && fsync(fd) == 0;
  done = close(fd) == 0 && done;
  done = done && rename(temporary.c_str(), name.c_str()) == 0;
  if (!done) unlink(temporary.c_str());
  return done;
}

}  // namespace platform
