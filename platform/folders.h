// Folders through directory handles, for the encryption command: a folder is
// opened once, and everything beneath it is reached from that handle one
// name at a time, never through a symbolic link found on the way. A link
// swapped in for a folder or a file while a run goes on is then refused,
// not followed, however late it appears.
//
// Paths named on the command line are the exception: they are the user's
// own, and are followed wherever they lead, links included.
//
// Names and paths are UTF-8. On Windows a path may also use "\\" as its
// separator, a drive letter or a UNC prefix, and reparse points (symbolic
// links, junctions) are its links; errors are told as errno values there too.

#ifndef ENCRYPTION_PLATFORM_FOLDERS_H_
#define ENCRYPTION_PLATFORM_FOLDERS_H_

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/handle.h"

namespace platform {

// The identity of the folder at |path|, following links; false when there
// is none.
bool FolderIdentity(const std::string& path, Identity* identity);

// A folder that a run made by a path named on the command line, as it was
// made.
struct MadeFolder {
  std::string path;
  Identity identity;
};

// Opens the folder at |path|, a path named on the command line: links in it
// are followed. With |create|, the folder and any missing folders above it
// are made first, and those made are added to |*made| (when given),
// outermost first, even when the opening then fails. Returns the errno on
// failure (ENOTDIR: not a folder; EINVAL: a folder to make would take a name
// that the file system cannot hold, see NameRefusal), else 0.
int OpenFolderPath(const std::string& path, bool create, Handle* folder,
                   std::vector<MadeFolder>* made = nullptr);

// Removes the folder |made| when it is empty and is still the folder that
// was made there: never anything else. True when it is gone.
bool RemoveMadeFolder(const MadeFolder& made);

// How a name in a folder fails to be a folder that may be entered.
enum class FolderProblem {
  kNone,
  kMissing,    // there is nothing of that name, and |create| was not set
  kLink,       // a symbolic link: never followed
  kNotFolder,  // something else that is no folder
  kFailed,     // see the error number
};

struct FolderOpening {
  FolderProblem problem;
  int error;  // errno for kFailed
  bool made;  // kNone: the folder did not exist, and this call made it
};

// Opens the folder |name| (one component) in |parent| without following a
// link, making it first when it is missing and |create| is set.
FolderOpening OpenFolderAt(const Handle& parent, const std::string& name, bool create,
                           Handle* folder);

// Removes the folder |name| in |parent| when it is empty and is still the
// folder |identity|: never a link, a file, or a folder that holds anything.
// True when it is gone.
bool RemoveEmptyFolderAt(const Handle& parent, const std::string& name, const Identity& identity);

// The access and modification times of the open |folder|; false with errno
// set.
bool TimesOf(const Handle& folder, timespec times[2]);

// Gives the open |folder| the access and modification times |times|: a
// folder that a run made keeps its source folder's. Returns the errno on
// failure, else 0.
int SetFolderTimes(const Handle& folder, const timespec times[2]);

// Whether the open |folder| is the folder |ancestor| or lies anywhere below
// it, told by going up through "..".
bool IsWithin(const Handle& folder, const Identity& ancestor);

// Whether the file at |path|, a path named on the command line, lies in the
// folder |ancestor| or anywhere below it: where it is, links followed to
// the file they lead to. False when there is no such file.
bool FileLiesWithin(const std::string& path, const Identity& ancestor);

enum class EntryKind {
  kFile,          // a regular file, or anything else that is neither folder nor link
  kFolder,        //
  kLink,          // a symbolic link to a file, or to nothing
  kLinkToFolder,  //
};

struct Entry {
  std::string name;
  EntryKind kind;
};

// The entries of the open |folder| but "." and "..", in byte order of their
// names. Returns the errno on failure, else 0.
int ListFolder(const Handle& folder, std::vector<Entry>* entries);

enum class SourceResult {
  kRead,        // the whole file is in the buffer
  kMissing,     // no such file
  kLink,        // a symbolic link, and links were not to be followed
  kFolder,      //
  kNotRegular,  // a pipe, a socket or a device: not read, and never waited on
  kTooLarge,    // longer than the buffer; |size| is its size when known, else 0
  kFailed,      // see the error number
};

struct SourceRead {
  SourceResult result;
  int error;      // errno for kFailed
  uint64_t size;  // bytes read, or for kTooLarge the file's size
  // kRead: the file's permission bits, and its access and modification
  // times, as a copy keeps them.
  unsigned mode = 0;
  timespec times[2] = {};
};

// Reads the whole regular file |name| in |folder| into |buffer|, at most
// |capacity| bytes. |name| is one component, opened without following a
// link unless |followLink|; with no folder (an invalid handle) it is a path
// named on the command line, and followed.
SourceRead ReadSource(const Handle& folder, const std::string& name, bool followLink,
                      uint8_t* buffer, size_t capacity);

// Why the file system cannot hold |name| (one component) as a file's or a
// folder's own name, as a message ("is a name that Windows keeps for a
// device"), or null when it can. On POSIX systems every name a folder lists
// can be held; on Windows device names (CON, NUL, COM1.txt), names ending in
// a dot or a space, and names with a character that Windows forbids (":",
// say, from a tree made elsewhere) cannot.
const char* NameRefusal(const std::string& name);

// The form of |name| under which the file system tells names apart: two
// names with one key are one file. The name itself on POSIX systems; on
// Windows, which ignores case, the name in upper case.
std::string NameKey(const std::string& name);

// What the destination |name| in |folder| is, not following a link.
enum class NameKind { kMissing, kLink, kFolder, kOther };
NameKind KindOf(const Handle& folder, const std::string& name);

// What |name| in |folder| is, not following a link unless |followLink|,
// and when it is no link or folder, its modification time, to the
// nanosecond where the file system keeps it: one look at the name, no
// read. With no folder (an invalid handle), |name| is a path named on the
// command line, and followed.
struct NameStatus {
  NameKind kind = NameKind::kMissing;
  timespec modified = {};
};
NameStatus StatusOf(const Handle& folder, const std::string& name, bool followLink);

// Removes |name| in |folder| itself, never what it leads to: with
// |isFolder|, an empty folder (never a link to one); else a file or a
// link, never a folder. Returns the errno on failure (ENOTEMPTY: the
// folder holds something; EISDIR or ENOTDIR: it is not of the kind
// said), else 0.
int RemoveAt(const Handle& folder, const std::string& name, bool isFolder);

// The text of the symbolic link |name| in |folder| (on Windows, a symbolic
// link's or a junction's target, "/" between its names); false with errno
// set.
bool ReadLinkAt(const Handle& folder, const std::string& name, std::string* target);

// Opens the folder |path| from |base| (a relative path) or from the root
// (an absolute one), following links: for destinations named on the
// command line. Returns the errno on failure, else 0.
int OpenFolderFrom(const Handle& base, const std::string& path, Handle* folder);

// Makes the file |path|, a path named on the command line, holding the
// |size| bytes at |data|, with mode 0600 whatever the umask: a file for its
// owner alone, such as a key. Never replaces anything that exists, a link
// included (EEXIST). The file is whole or absent: it goes through the file
// writer (platform/file_writer.h), which gives it its name only once
// its bytes are on the disk. On Windows "for its owner alone" is an access
// list that names the user alone. Returns the errno on failure, else 0.
int WriteNewPrivateFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_FOLDERS_H_
