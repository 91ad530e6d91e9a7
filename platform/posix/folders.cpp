#include "platform/folders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/new_private_file.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/file_writer.h"
#include "platform/posix/read_descriptor.h"

namespace platform {

namespace {

Identity IdentityOfStatus(const struct stat& status) {
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// Makes the folder |path| when it is missing, and tells what it made.
void MakeFolder(const std::string& path, std::vector<MadeFolder>* made) {
  if (mkdir(path.c_str(), 0777) != 0 || made == nullptr) return;
  struct stat status;
  if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    made->push_back({path, IdentityOfStatus(status)});
  }
}

// mkdir -p: every missing folder on the way to |path|, links followed.
void MakeFolders(const std::string& path, std::vector<MadeFolder>* made) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    MakeFolder(path.substr(0, slash), made);
  }
  MakeFolder(path, made);
}

}  // namespace

bool FolderIdentity(const std::string& path, Identity* identity) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  *identity = IdentityOfStatus(status);
  return true;
}

int OpenFolderPath(const std::string& path, bool create, Handle* folder,
                   std::vector<MadeFolder>* made) {
  int fd = OpenFolder(AT_FDCWD, path.c_str(), 0);
  if (fd < 0 && errno == ENOENT && create) {
    MakeFolders(path, made);
    fd = OpenFolder(AT_FDCWD, path.c_str(), 0);
  }
  if (fd < 0) return errno;
  *folder = Handle(fd);
  return 0;
}

FolderOpening OpenFolderAt(const Handle& parent, const std::string& name, bool create,
                           Handle* folder) {
  // A second round after making the folder, and a third should it have been
  // swapped meanwhile for something that is then refused.
  bool made = false;
  for (int round = 0; round < 3; ++round) {
    const int fd = OpenFolder(Fd(parent), name.c_str(), O_NOFOLLOW);
    if (fd >= 0) {
      *folder = Handle(fd);
      return {FolderProblem::kNone, 0, made};
    }
    const int error = errno;
    if (error == ELOOP) return {FolderProblem::kLink, 0, false};
    if (error == ENOTDIR) {
      // A link gives ENOTDIR too, with O_DIRECTORY: tell which it is.
      struct stat status;
      if (fstatat(Fd(parent), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;  // gone meanwhile: look again
      }
      if (S_ISLNK(status.st_mode)) return {FolderProblem::kLink, 0, false};
      if (S_ISDIR(status.st_mode)) continue;  // a folder again: look again
      return {FolderProblem::kNotFolder, 0, false};
    }
    if (error != ENOENT) return {FolderProblem::kFailed, error, false};
    if (!create) return {FolderProblem::kMissing, 0, false};
    // mkdirat never follows a link of that name: it finds the name taken.
    if (mkdirat(Fd(parent), name.c_str(), 0777) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      return {FolderProblem::kFailed, errno, false};
    }
  }
  return {FolderProblem::kFailed, EAGAIN, false};
}

bool RemoveEmptyFolderAt(const Handle& parent, const std::string& name, const Identity& identity) {
  // AT_REMOVEDIR removes an empty folder and nothing else: a link of that
  // name, or a folder that holds anything, stays.
  struct stat status;
  return fstatat(Fd(parent), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(status.st_mode) && IdentityOfStatus(status) == identity &&
         unlinkat(Fd(parent), name.c_str(), AT_REMOVEDIR) == 0;
}

bool RemoveMadeFolder(const MadeFolder& made) {
  struct stat status;
  return lstat(made.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         IdentityOfStatus(status) == made.identity && rmdir(made.path.c_str()) == 0;
}

bool IsWithin(const Handle& folder, const Identity& ancestor) {
  Handle current(openat(Fd(folder), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  // However deep: a bound only against a file system that loops.
  for (int level = 0; current.valid() && level < 65536; ++level) {
    Identity here;
    if (!IdentityOf(current, &here)) return false;
    if (here == ancestor) return true;
    Handle up(openat(Fd(current), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    Identity above;
    if (!up.valid() || !IdentityOf(up, &above) || above == here) return false;  // the root
    current = std::move(up);
  }
  return false;
}

bool FileLiesWithin(const std::string& path, const Identity& ancestor) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string real = resolved;
  free(resolved);
  const size_t slash = real.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string folderPath = slash == 0 ? "/" : real.substr(0, slash);
  const Handle folder(open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return folder.valid() && IsWithin(folder, ancestor);
}

int ListFolder(const Handle& folder, std::vector<Entry>* entries) {
  const int flags = fcntl(Fd(folder), F_GETFL);
  if (flags < 0) return errno;
  if ((flags & O_PATH) != 0) return EACCES;  // searched, but its names may not be read
  // A handle of its own for the reading, which the stream takes over.
  const int fd = openat(Fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  entries->clear();
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    struct stat status;
    if (type == DT_UNKNOWN) {
      type = fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
             : S_ISLNK(status.st_mode)                                    ? DT_LNK
             : S_ISDIR(status.st_mode)                                    ? DT_DIR
                                                                          : DT_REG;
    }
    EntryKind kind = EntryKind::kFile;
    if (type == DT_DIR) {
      kind = EntryKind::kFolder;
    } else if (type == DT_LNK) {
      // Where it leads is looked at only to say so; it is never entered.
      const bool toFolder = fstatat(fd, name.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode);
      kind = toFolder ? EntryKind::kLinkToFolder : EntryKind::kLink;
    }
    entries->push_back({name, kind});
  }
  closedir(stream);
  std::sort(entries->begin(), entries->end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return error;
}

bool TimesOf(const Handle& folder, timespec times[2]) {
  struct stat status;
  if (fstat(Fd(folder), &status) != 0) return false;
  times[0] = status.st_atim;
  times[1] = status.st_mtim;
  return true;
}

int SetFolderTimes(const Handle& folder, const timespec times[2]) {
  return futimens(Fd(folder), times) == 0 ? 0 : errno;
}

SourceRead ReadSource(const Handle& folder, const std::string& name, bool followLink,
                      uint8_t* buffer, size_t capacity) {
  // Not blocking: a pipe or a device is refused below, not waited on.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                    (followLink || !folder.valid() ? 0 : O_NOFOLLOW);
  Handle file(folder.valid() ? openat(Fd(folder), name.c_str(), flags) : open(name.c_str(), flags));
  if (!file.valid()) {
    const int error = errno;
    if (error == ENOENT) return {SourceResult::kMissing, 0, 0};
    if (error == ELOOP && (flags & O_NOFOLLOW) != 0) return {SourceResult::kLink, 0, 0};
    // A socket cannot be opened at all (ENXIO): it is no regular file.
    struct stat status;
    const int at = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
    if (error == ENXIO &&
        (folder.valid() ? fstatat(Fd(folder), name.c_str(), &status, at)
                        : stat(name.c_str(), &status)) == 0 &&
        !S_ISREG(status.st_mode)) {
      return {SourceResult::kNotRegular, 0, 0};
    }
    return {SourceResult::kFailed, error, 0};
  }
  struct stat status;
  if (fstat(Fd(file), &status) != 0) return {SourceResult::kFailed, errno, 0};
  if (S_ISDIR(status.st_mode)) return {SourceResult::kFolder, 0, 0};
  if (!S_ISREG(status.st_mode)) return {SourceResult::kNotRegular, 0, 0};
  const auto size = static_cast<uint64_t>(status.st_size);
  if (size > capacity) return {SourceResult::kTooLarge, 0, size};
  // Read to the end, as the library's loader reads: a file that grew past
  // the limit meanwhile is too large, not cut short.
  size_t got = 0;
  switch (ReadAll(Fd(file), buffer, capacity, &got)) {
    case ReadStatus::kRead:
      break;
    case ReadStatus::kTooLarge:
      return {SourceResult::kTooLarge, 0, 0};  // it grew while being read
    default:
      return {SourceResult::kFailed, errno, 0};
  }
  SourceRead read = {SourceResult::kRead, 0, got};
  read.mode = status.st_mode & 0777;
  read.times[0] = status.st_atim;
  read.times[1] = status.st_mtim;
  return read;
}

const char* NameRefusal(const std::string&) {
  return nullptr;
}

std::string NameKey(const std::string& name) {
  return name;
}

NameKind KindOf(const Handle& folder, const std::string& name) {
  struct stat status;
  if (fstatat(Fd(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return NameKind::kMissing;
  }
  return S_ISLNK(status.st_mode)   ? NameKind::kLink
         : S_ISDIR(status.st_mode) ? NameKind::kFolder
                                   : NameKind::kOther;
}

NameStatus StatusOf(const Handle& folder, const std::string& name, bool followLink) {
  struct stat status;
  const int got = folder.valid() ? fstatat(Fd(folder), name.c_str(), &status,
                                           followLink ? 0 : AT_SYMLINK_NOFOLLOW)
                                 : stat(name.c_str(), &status);
  if (got != 0) return {};
  if (S_ISLNK(status.st_mode)) return {NameKind::kLink, {}};
  if (S_ISDIR(status.st_mode)) return {NameKind::kFolder, {}};
  return {NameKind::kOther, status.st_mtim};
}

int RemoveAt(const Handle& folder, const std::string& name, bool isFolder) {
  // unlinkat removes the name itself: a link goes, never what it leads to;
  // AT_REMOVEDIR takes an empty folder alone, never a link to one.
  if (unlinkat(Fd(folder), name.c_str(), isFolder ? AT_REMOVEDIR : 0) == 0) return 0;
  return errno == EPERM && !isFolder ? EISDIR : errno;
}

bool ReadLinkAt(const Handle& folder, const std::string& name, std::string* target) {
  char text[PATH_MAX];
  const ssize_t length = readlinkat(Fd(folder), name.c_str(), text, sizeof text);
  if (length < 0) return false;
  if (static_cast<size_t>(length) == sizeof text) {
    errno = ENAMETOOLONG;
    return false;
  }
  target->assign(text, static_cast<size_t>(length));
  return true;
}

int OpenFolderFrom(const Handle& base, const std::string& path, Handle* folder) {
  const int fd =
      OpenFolder(base.valid() ? Fd(base) : AT_FDCWD, path.empty() ? "." : path.c_str(), 0);
  if (fd < 0) return errno;
  *folder = Handle(fd);
  return 0;
}

int WriteNewPrivateFile(const std::string& path, const uint8_t* data, size_t size) {
  return NewPrivateFileError(WriteFileAtPath(path, data, size, kNewPrivateFileRules));
}

}  // namespace platform
