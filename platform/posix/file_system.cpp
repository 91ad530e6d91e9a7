// Files on POSIX systems: a wide path becomes a UTF-8 file name.

#include "platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/file_writer.h"
#include "platform/posix/read_descriptor.h"

namespace platform {

namespace {

// UTF-16 to UTF-8. Fails on an unpaired surrogate, and on the empty path,
// which names no file.
bool ToFileName(const WideString& path, std::string* name) {
  const char16_t* p = path.Text();
  if (*p == u'\0') return false;
  name->clear();
  while (*p != u'\0') {
    char32_t c = 0;
    if (!NextCodePoint(&p, &c)) return false;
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
  const ReadStatus result = fstat(fd, &status) != 0    ? ReadStatus::kCannotOpen
                            : !S_ISREG(status.st_mode) ? ReadStatus::kNotRegular
                                                       : ReadAll(fd, buffer, capacity, size);
  close(fd);
  return result;
}

bool WriteFile(const WideString& path, const uint8_t* data, size_t size) {
  std::string name;
  if (!ToFileName(path, &name) || !FollowLinks(&name)) return false;
  return WriteFileAtPath(name, data, size, WriteRules{}).result == WriteResult::kWritten;
}

}  // namespace platform
