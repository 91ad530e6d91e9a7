// The one file writer on POSIX systems. platform::WriteFile writes through it
// with the default WriteRules, keeping the rule of platform/file_system.h;
// the encryption command writes through it too, with rules that WriteFile
// cannot say ("never replace", "never through a link") and in folders that
// it has opened itself.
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
// SIGXFSZ part way.

#ifndef ENCRYPTION_PLATFORM_POSIX_FILE_WRITER_H_
#define ENCRYPTION_PLATFORM_POSIX_FILE_WRITER_H_

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct WriteRules {
  bool replace = true;  // an existing destination may be replaced
  // A destination that is a symbolic link is refused, not replaced; so is
  // one with other hard links that only an in-place write could reach.
  bool refuseLinks = false;
  // A new file is readable and writable by its owner alone (0600),
  // whatever the umask: a key file, say.
  bool ownerOnly = false;
  // The permission bits of a new file, less the umask (ownerOnly aside).
  mode_t newMode = 0666;
  // When set, a new file gets these access and modification times.
  const timespec* times = nullptr;
  // A device found at the destination is written, as any write to it would
  // be; else it is refused (kNotRegular).
  bool devices = true;
  // Where the folder takes no new file, an existing destination is written
  // in place (which a kill in the midst can tear); else that is a failure
  // (EACCES).
  bool inPlace = true;
};

enum class WriteResult {
  kWritten,  // the destination holds exactly the bytes, on the disk
  kExists,   // it exists and |replace| is false: left as it was
  kLink,     // a link that |refuseLinks| refuses: left as it was
  // A file with other hard links, which only a write in place could reach
  // and all of them would see, refused by |refuseLinks|: left as it was.
  kHardLinked,
  kFolder,      // it is a folder
  kNotRegular,  // a FIFO, a socket, or a device that would block: refused at once
  // See the error number. The destination keeps its old bytes (or is
  // absent), but for one case: the new file has its name and the folder
  // then failed to sync (EIO, say), so the name may not survive a power loss.
  kFailed,
};

struct WriteOutcome {
  WriteResult result;
  int error;  // errno for kFailed, else 0
};

// WriteFileAt makes the file |name| (one component, no slash) in the open
// folder |folder| hold exactly the |size| bytes at |data|. The folder is
// used as it is: no link on the way to it is looked at again, so a caller
// that opened it safely writes nowhere else. An existing regular destination
// keeps its permission bits, and its owner and group where the process may
// set them; a new one gets 0666 less the umask. A destination that the
// process may not write is left alone (kFailed, EACCES).
WriteOutcome WriteFileAt(int folder, const char* name, const uint8_t* data, size_t size,
                         WriteRules rules);

// Whether |name| is one that the writer gives its hidden temporaries
// (".encryption-PID-N.tmp"): one that a kill in the midst of a replacement
// may leave beside the destination, whole but no result of its own.
bool IsTemporaryName(const std::string& name);

// SplitFileName parts |path| into the folder that holds the file it names
// ("." for a bare name, "/" at the root) and the file's own name. False,
// with both still set, when the path ends in no name that a file could
// take: empty, ending in a slash, ".", "..".
bool SplitFileName(const std::string& path, std::string* folder, std::string* name);

// OpenFolder opens the folder |name| in |base| (AT_FDCWD, or a folder) to
// write files in it, with |flags| added (O_NOFOLLOW, say). A folder that may
// be searched but not read still takes files: it is opened only to be
// searched then (O_PATH), and cannot be synced. A descriptor, or -1 with
// errno set.
int OpenFolder(int base, const char* name, int flags);

// WriteFileAtPath is WriteFileAt in the folder of |path|, opened once, links
// on the way followed as any open follows them; the last name is used as it
// is. kFolder for a path that names no file; kFailed with the error when
// the folder cannot be opened.
WriteOutcome WriteFileAtPath(const std::string& path, const uint8_t* data, size_t size,
                             WriteRules rules);

// Writing many files, made durable together: StageFileAt writes the bytes
// of each to a new unnamed file in its folder, not synced and not named
// yet; once the caller has made the file system durable (SyncFileSystem),
// NameStagedFile gives each its name. So no destination is ever seen
// without all its bytes, even after a power loss, and one sync serves many
// files. The caller syncs again after the names, for them to last.
struct StagedFile {
  // The unnamed file, its bytes written; -1 when the write was done (or
  // refused) at once, as WriteFileAt does it, and |outcome| tells how. That
  // is so where the file system has no unnamed files, or the destination
  // is a device or may only be written in place.
  int fd = -1;
  bool replacing = false;  // the destination exists, and is to be replaced
  WriteOutcome outcome = {WriteResult::kWritten, 0};
};

// The first half of WriteFileAt, with the same |rules| and checks: on
// success, a StagedFile that holds a descriptor, which NameStagedFile
// closes.
StagedFile StageFileAt(int folder, const char* name, const uint8_t* data, size_t size,
                       WriteRules rules);

// The second half, once the staged file's bytes are on the disk: names it
// |name| in |folder|, never replacing a destination that appeared
// meanwhile unless |rules| let it replace, and closes its descriptor. The
// folder is not synced.
WriteOutcome NameStagedFile(StagedFile* staged, int folder, const char* name, WriteRules rules);

// Lets go of a staged file without naming it: it is gone.
void DiscardStagedFile(StagedFile* staged);

// Writes out to the disk everything written to the file system that holds
// the open file or folder |fd|. Returns the errno on failure, else 0.
int SyncFileSystem(int fd);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_POSIX_FILE_WRITER_H_
