// The one file writer on POSIX systems.
//
// How: the bytes go to an unnamed file in the destination's folder
// (O_TMPFILE), which is synced and only then given a name. A destination
// that does not exist yet gets it by a hard link, which fails when the name
// has appeared meanwhile, so "never replace" holds without a race; one that
// exists gets a named temporary (a link to the unnamed file) renamed over
// it, which is all that a kill can leave behind. The folder is synced after
// the name changes. Where the file system has no unnamed files, the named
// temporary is made at once, and removed on every way out but a kill.
//
// Where the folder takes no new file (EACCES, EPERM, EROFS), an existing
// regular destination is written in place with pwrite, without truncating
// first: the old bytes (up to 16 KiB of them) are kept on the stack, put
// back when a step fails, and the file is truncated last, once the new
// bytes are synced, and synced again. Writes in place
// take turns within the process. A device is opened without blocking and
// written with write(); EAGAIN refuses it. The file size limit
// (RLIMIT_FSIZE) is checked before anything is written, rather than met by
// SIGXFSZ part way, unless the caller says that the signal is ignored: a
// new file's write then fails with EFBIG, and the file goes.

#include "platform/posix/file_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "platform/posix/descriptor.h"
#include "platform/secure_wipe.h"
#include "platform/temporary_name.h"
#include "platform/writer_shared.h"

namespace platform {

namespace {

// A file descriptor closed on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Lets go of the descriptor without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now, and tells whether the close reported an error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const uint8_t* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t written = pwrite(fd, data, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

bool ReadAt(int fd, uint8_t* data, size_t size) {
  off_t offset = 0;
  while (size > 0) {
    const ssize_t got = pread(fd, data, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // shorter than fstat said: it changed under us
      return false;
    }
    data += got;
    size -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

// Whether a file of |size| bytes would pass the process's file size limit
// (RLIMIT_FSIZE).
bool PastSizeLimit(size_t size) {
  rlimit sizeLimit;
  return getrlimit(RLIMIT_FSIZE, &sizeLimit) == 0 && sizeLimit.rlim_cur != RLIM_INFINITY &&
         size > sizeLimit.rlim_cur;
}

std::string TemporaryName() {
  return NewTemporaryName(static_cast<unsigned long>(getpid()));
}

// Gives the unnamed file |fd| the name |name| in |folder|; fails with EEXIST
// when the name is taken. By the descriptor itself where the process may
// (it needs privilege), which spares the kernel a walk through /proc for
// every file; else through /proc, which any process may do. Once the first
// is refused (ENOENT), it is not tried again.
bool LinkUnnamed(int fd, int folder, const char* name) {
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
    byDescriptor.store(false, std::memory_order_relaxed);
  }
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) == 0;
}

// A new file for the bytes, in |folder|: unnamed where the file system has
// such files (|*name| left empty), else under a fresh hidden name.
int CreateNew(int folder, mode_t mode, std::string* name) {
  name->clear();
  const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) return fd;
  // Only a file system without unnamed files falls back; a folder that takes
  // no new file refuses a named one too.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = TemporaryName();
    const int named = openat(folder, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (named >= 0 || errno != EEXIST) return named;
  }
  return -1;
}

// Overwrites the regular file |name| where it stands, for a folder that
// takes no new file. Never truncates first: the old bytes, all of them for
// a file of up to kLargestInPlace bytes, are kept and put back if a step
// fails, and the file is cut to its new length last, once the new bytes are
// on the disk. So a failure of the sync after the cut still finds every
// byte that the cut took in the copy. Only a crash or a power loss in the
// midst, a failure of the restore itself, or that last sync failing on a
// longer file (whose bytes past kLargestInPlace were not kept) can tear it.
// A file that may not be read is not written: its old bytes could not be
// put back. With |refuseLinks|, a file with other hard links, which would
// all see the new bytes, is refused; it is told on the file opened, so that
// no swap of names can slip one in.
WriteOutcome WriteInPlace(int folder, const char* name, const uint8_t* data, size_t size,
                          bool refuseLinks) {
  if (size > kLargestInPlace) return Failed(EFBIG);
  // Two writes in place of one file at once would each put back what the
  // other wrote: within the process they take turns. (Whole files written
  // by rename need no turns: each name holds one file or another.)
  static std::mutex inPlace;
  const std::lock_guard<std::mutex> hold(inPlace);
  Descriptor fd(openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return Failed(errno);
  struct stat status;
  if (fstat(fd.get(), &status) != 0) return Failed(errno);
  if (!S_ISREG(status.st_mode)) return {WriteResult::kNotRegular, 0};
  if (refuseLinks && status.st_nlink > 1) return {WriteResult::kHardLinked, 0};
  const size_t oldSize = static_cast<size_t>(status.st_size);
  // A file past the size limit cannot be cut and then put back: writing its
  // old length again would pass the limit, in the midst of the write.
  if (PastSizeLimit(oldSize > size ? oldSize : size)) return Failed(EFBIG);
  // Not only what the new bytes cover: a file cut to a shorter length loses
  // its tail, which a failure after the cut must put back too.
  const size_t kept = oldSize < kLargestInPlace ? oldSize : kLargestInPlace;

  uint8_t saved[kLargestInPlace];
  if (!ReadAt(fd.get(), saved, kept)) {
    const int error = errno;
    SecureWipe(saved, kept);
    return Failed(error);
  }
  const bool written = WriteAll(fd.get(), data, size, 0) && fsync(fd.get()) == 0 &&
                       (oldSize <= size || (ftruncate(fd.get(), static_cast<off_t>(size)) == 0 &&
                                            fsync(fd.get()) == 0));
  const int error = errno;
  if (!written) {
    // Back to the old bytes and the old length; what neither the new bytes
    // nor the cut reached is as it was.
    (void)!WriteAll(fd.get(), saved, kept, 0);
    (void)!ftruncate(fd.get(), static_cast<off_t>(oldSize));
    (void)!fsync(fd.get());
  }
  SecureWipe(saved, kept);
  if (!written) return Failed(error);
  return fd.Close() ? kWritten : Failed(errno);
}

// A device that may be written without waiting (/dev/null, say): in place,
// as any write to it would be.
WriteOutcome WriteDevice(int folder, const char* name, const uint8_t* data, size_t size) {
  Descriptor fd(openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return Failed(errno);
  struct stat status;
  if (fstat(fd.get(), &status) != 0) return Failed(errno);
  if (!S_ISCHR(status.st_mode) && !S_ISBLK(status.st_mode)) return {WriteResult::kNotRegular, 0};
  size_t offset = 0;
  while (offset < size) {
    const ssize_t written = write(fd.get(), data + offset, size - offset);
    if (written < 0 && errno == EINTR) continue;
    // EAGAIN: a device that would block. It is refused, not waited on.
    if (written < 0)
      return errno == EAGAIN ? WriteOutcome{WriteResult::kNotRegular, 0} : Failed(errno);
    offset += static_cast<size_t>(written);
  }
  return fd.Close() ? kWritten : Failed(errno);
}

// Gives the complete new file its name for a destination that did not
// exist. A link never replaces what holds the name, so a destination that
// has appeared since it was looked at is found here (EEXIST) and kept.
bool NameNew(int fd, int folder, const std::string& temporary, const char* name) {
  if (temporary.empty()) return LinkUnnamed(fd, folder, name);
  if (linkat(folder, temporary.c_str(), folder, name, 0) == 0) {
    unlinkat(folder, temporary.c_str(), 0);
    return true;
  }
  if (errno == EEXIST) return false;
  // A file system without hard links: a rename that will not replace.
  return renameat2(folder, temporary.c_str(), folder, name, RENAME_NOREPLACE) == 0;
}

// Puts the complete new file in place of an existing destination: named
// beside it first, then renamed over it, so that the destination's name
// always holds the old file or the new. |*temporary| is the name it has
// (or, for an unnamed file, gets here).
bool ReplaceWith(int fd, int folder, std::string* temporary, const char* name) {
  for (int attempt = 0; temporary->empty() && attempt < 100; ++attempt) {
    const std::string candidate = TemporaryName();
    if (LinkUnnamed(fd, folder, candidate.c_str())) {
      *temporary = candidate;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return !temporary->empty() && renameat(folder, temporary->c_str(), folder, name) == 0;
}

// Classifies a destination found to exist when a new file was to take its
// name, for a write that may not replace it.
WriteOutcome Taken(int folder, const char* name, WriteRules rules) {
  struct stat status;
  if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode) && rules.refuseLinks) return {WriteResult::kLink, 0};
    if (S_ISDIR(status.st_mode)) return {WriteResult::kFolder, 0};
  }
  return {WriteResult::kExists, 0};
}

// Everything of a write up to the naming: the checks, then the new file
// with its bytes, owner, mode and times, not yet synced. When the write
// ends here (refused, failed, or done in place or to a device), the result
// holds no descriptor and tells the outcome. |*temporary| is the new
// file's hidden name where the file system has no unnamed files.
StagedFile Prepare(int folder, const char* name, const uint8_t* data, size_t size, WriteRules rules,
                   std::string* temporary) {
  StagedFile staged;
  auto ended = [&staged](WriteOutcome outcome) {
    staged.outcome = outcome;
    return std::move(staged);
  };
  // Without leave to replace, nothing is looked at first: the naming finds
  // a destination that exists, and that also covers one that appears
  // meanwhile. With it, what stands there decides how it is replaced.
  struct stat status;
  bool exists = false;
  if (rules.replace) {
    exists = fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return ended(Failed(errno));
  }
  const bool regular = exists && S_ISREG(status.st_mode);
  if (exists) {
    if (S_ISLNK(status.st_mode) && rules.refuseLinks) return ended({WriteResult::kLink, 0});
    if (S_ISDIR(status.st_mode)) return ended({WriteResult::kFolder, 0});
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
      return ended({WriteResult::kNotRegular, 0});
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
      if (!rules.devices) return ended({WriteResult::kNotRegular, 0});
      return ended(WriteDevice(folder, name, data, size));
    }
    // A destination that we may not write stays as it is, though its folder
    // would let us put another file in its place.
    if (regular && faccessat(folder, name, W_OK, AT_EACCESS) != 0) return ended(Failed(errno));
  }
  staged.replacing = exists;

  // A file size limit that the bytes would pass: a write past it raises
  // SIGXFSZ, which ends the process unless it is ignored, in the middle of
  // an in-place write and before any clean-up. Refused before anything is
  // touched. (A write in place checks it again itself.)
  if (!rules.sizeSignalIgnored && PastSizeLimit(size)) return ended(Failed(EFBIG));

  const mode_t mode = regular           ? status.st_mode & 07777
                      : rules.ownerOnly ? 0600
                                        : static_cast<mode_t>(rules.newMode & 07777);
  Descriptor fd(CreateNew(folder, mode, temporary));
  if (fd.get() < 0) {
    const int error = errno;
    if (regular && (error == EACCES || error == EPERM || error == EROFS)) {
      if (!rules.inPlace) return ended(Failed(error));
      return ended(WriteInPlace(folder, name, data, size, rules.refuseLinks));
    }
    // A folder that takes no new file, where the destination exists after all.
    if (!rules.replace && fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      return ended(Taken(folder, name, rules));
    }
    return ended(Failed(error));
  }
  // On every way out but success, the named temporary (if any) goes.
  auto abandon = [&](int error) {
    if (!temporary->empty()) unlinkat(folder, temporary->c_str(), 0);
    temporary->clear();
    return ended(Failed(error));
  };

  // A new file's mode is masked by the umask, as for any new file; an
  // existing destination's bits are kept exactly, and its owner where we may
  // set it.
  if (!WriteAll(fd.get(), data, size, 0)) return abandon(errno);
  if (regular) {
    (void)!fchown(fd.get(), status.st_uid, status.st_gid);  // before the mode: chown clears set-id
  }
  if ((regular || rules.ownerOnly) && fchmod(fd.get(), mode) != 0) return abandon(errno);
  if (rules.times != nullptr && futimens(fd.get(), rules.times) != 0) return abandon(errno);
  staged.file = Handle(fd.Release());
  return staged;
}

// Gives the new file |*fd|, its bytes on the disk, the name |name|, and
// closes it: a new destination by a link that never replaces anything, an
// existing one (|replacing|) by a rename over it. The folder is not synced.
WriteOutcome Name(Descriptor* fd, int folder, const char* name, WriteRules rules, bool replacing,
                  std::string* temporary) {
  auto abandon = [&](WriteOutcome outcome) {
    if (!temporary->empty()) unlinkat(folder, temporary->c_str(), 0);
    return outcome;
  };
  if (!replacing) {
    if (NameNew(fd->get(), folder, *temporary, name)) {
      (void)fd->Close();  // its bytes are on the disk: a close cannot lose them
      return kWritten;
    }
    if (errno != EEXIST) return abandon(Failed(errno));
    // The destination exists: it was there all along, or someone else made
    // it meanwhile.
    const WriteOutcome taken = Taken(folder, name, rules);
    if (!rules.replace || taken.result != WriteResult::kExists) return abandon(taken);
  }
  if (!ReplaceWith(fd->get(), folder, temporary, name)) return abandon(Failed(errno));
  (void)fd->Close();
  return kWritten;
}

// Once the new file has its name, the folder is synced, so that the name
// survives a power loss. A folder that fails to sync is a failure, though
// the destination already holds the new bytes.
WriteOutcome SyncFolder(int folder) {
  if (fsync(folder) == 0) return kWritten;
  // A file system that cannot sync folders (EINVAL) keeps names by itself,
  // and a folder opened only to be searched (EBADF) cannot be synced.
  const int error = errno;
  return error == EINVAL || error == ENOTSUP || error == EBADF ? kWritten : Failed(error);
}

}  // namespace

bool SplitFileName(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  *name = path.substr(slash + 1);  // all of it when there is no slash
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return !name->empty() && *name != "." && *name != "..";
}

int OpenFolder(int base, const char* name, int flags) {
  const int fd = openat(base, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  if (fd >= 0 || errno != EACCES) return fd;
  return openat(base, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
}

WriteOutcome WriteFileAtPath(const std::string& path, const uint8_t* data, size_t size,
                             WriteRules rules) {
  std::string folderPath, name;
  if (!SplitFileName(path, &folderPath, &name)) return {WriteResult::kFolder, 0};
  // The folder is opened once, and the file is written in it by name: no
  // link found there afterwards can send the bytes elsewhere.
  const Handle folder(OpenFolder(AT_FDCWD, folderPath.c_str(), 0));
  if (!folder.valid()) return Failed(errno);
  return WriteFileAt(folder, name.c_str(), data, size, rules);
}

WriteOutcome WriteFileAt(const Handle& folderHandle, const char* name, const uint8_t* data,
                         size_t size, WriteRules rules) {
  const int folder = Fd(folderHandle);
  std::string temporary;
  StagedFile staged = Prepare(folder, name, data, size, rules, &temporary);
  if (!staged.file.valid()) return staged.outcome;
  Descriptor fd(static_cast<int>(staged.file.Release()));
  if (fsync(fd.get()) != 0) {
    const int error = errno;
    if (!temporary.empty()) unlinkat(folder, temporary.c_str(), 0);
    return Failed(error);
  }
  const WriteOutcome named = Name(&fd, folder, name, rules, staged.replacing, &temporary);
  return named.result == WriteResult::kWritten ? SyncFolder(folder) : named;
}

StagedFile StageFileAt(const Handle& folderHandle, const char* name, const uint8_t* data,
                       size_t size, WriteRules rules) {
  const int folder = Fd(folderHandle);
  std::string temporary;
  StagedFile staged = Prepare(folder, name, data, size, rules, &temporary);
  if (!staged.file.valid() || temporary.empty()) return staged;
  // No unnamed files here: a named temporary would outlast a crash between
  // the write and the naming, so this one is finished at once, on its own.
  Descriptor fd(static_cast<int>(staged.file.Release()));
  if (fsync(fd.get()) != 0) {
    staged.outcome = Failed(errno);
    unlinkat(folder, temporary.c_str(), 0);
    return staged;
  }
  staged.outcome = Name(&fd, folder, name, rules, staged.replacing, &temporary);
  if (staged.outcome.result == WriteResult::kWritten) staged.outcome = SyncFolder(folder);
  return staged;
}

WriteOutcome NameStagedFile(StagedFile* staged, const Handle& folder, const char* name,
                            WriteRules rules) {
  Descriptor fd(static_cast<int>(staged->file.Release()));
  std::string unnamed;
  return Name(&fd, Fd(folder), name, rules, staged->replacing, &unnamed);
}

// A temporary that a kill left here cannot be told from one that another
// run is writing this moment, and which it will name or remove itself: none
// is removed, and the walk leaves such names out (IsTemporaryName).
void RemoveLeftoverTemporaries(const Handle&, std::vector<std::string>*) {}

void DiscardStagedFile(StagedFile* staged) {
  staged->file.Reset();
}

int SyncFileSystem(const Handle& handle) {
  return syncfs(Fd(handle)) == 0 ? 0 : errno;
}

}  // namespace platform
