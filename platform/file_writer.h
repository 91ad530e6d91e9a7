// The one file writer. platform::WriteFile (platform/file_system.h) writes
// through it with the default WriteRules, keeping the rule stated there; the
// encryption command writes through it too, with rules that WriteFile
// cannot say ("never replace", "never through a link") and in folders that
// it has opened itself. How each system keeps the rule: the top of
// platform/posix/file_writer.cpp and platform/windows/file_writer.cpp.

#ifndef ENCRYPTION_PLATFORM_FILE_WRITER_H_
#define ENCRYPTION_PLATFORM_FILE_WRITER_H_

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/handle.h"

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
  unsigned newMode = 0666;  // on POSIX systems; Windows has no such bits
  // When set, a new file gets these access and modification times.
  const timespec* times = nullptr;
  // A device found at the destination is written, as any write to it would
  // be; else it is refused (kNotRegular).
  bool devices = true;
  // Where the folder takes no new file, an existing destination is written
  // in place (which a kill in the midst can tear); else that is a failure
  // (EACCES).
  bool inPlace = true;
  // The process ignores SIGXFSZ (platform::IgnoreWriteSignals), so a write
  // past its file size limit fails with EFBIG rather than ending it: a new
  // file, which is thrown away when its write fails, is then written without
  // the limit being looked up first, a system call saved per file. A write
  // in place still checks it, as a failure part way would tear the file.
  // (POSIX systems; Windows has no such limit.)
  bool sizeSignalIgnored = false;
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
WriteOutcome WriteFileAt(const Handle& folder, const char* name, const uint8_t* data, size_t size,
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

// Writing many files, made durable together: StageFileAt writes the bytes
// of each to a new unnamed file in its folder (on Windows, which has none, a
// hidden temporary, flushed), not synced and not named yet; once the caller has made the file
// system durable (SyncFileSystem), NameStagedFile gives each its name. So no destination is ever
// seen without all its bytes, even after a power loss, and one sync serves many files. The caller
// syncs again after the names, for them to last.
struct StagedFile {
  // The unnamed file, its bytes written; none when the write was done (or
  // refused) at once, as WriteFileAt does it, and |outcome| tells how. That
  // is so where the file system has no unnamed files, or the destination
  // is a device or may only be written in place.
  Handle file;
  bool replacing = false;  // the destination exists, and is to be replaced
  WriteOutcome outcome = {WriteResult::kWritten, 0};
};

// The first half of WriteFileAt, with the same |rules| and checks: on
// success, a StagedFile that holds the open file, which NameStagedFile
// closes.
StagedFile StageFileAt(const Handle& folder, const char* name, const uint8_t* data, size_t size,
                       WriteRules rules);

// The second half, once the staged file's bytes are on the disk: names it
// |name| in |folder|, never replacing a destination that appeared
// meanwhile unless |rules| let it replace, and closes its descriptor. The
// folder is not synced.
WriteOutcome NameStagedFile(StagedFile* staged, const Handle& folder, const char* name,
                            WriteRules rules);

// Removes from the open |folder| the writer's temporaries that no running
// writer has open any more: what a killed run left beside its
// destinations. Each name removed is added to |*removed|. Where the system
// cannot tell a temporary that is still being written from a leftover
// (POSIX systems, where a kill leaves one only in the midst of a naming),
// nothing is removed, and later runs leave such names out.
void RemoveLeftoverTemporaries(const Handle& folder, std::vector<std::string>* removed);

// Lets go of a staged file without naming it: it is gone.
void DiscardStagedFile(StagedFile* staged);

// Writes out to the disk everything written to the file system that holds
// the open file or folder |handle|; where the system has no such
// call (Windows), each file was flushed on its own when staged, and this does
// nothing. Returns the errno on failure, else 0.
int SyncFileSystem(const Handle& handle);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_FILE_WRITER_H_
