// Files opened by name relative to an open folder, as openat opens them on
// POSIX systems: through ntdll's NtCreateFile with the folder as the root
// of the name, so that nothing above the folder is looked up again, and
// with FILE_OPEN_REPARSE_POINT where a reparse point is to be opened
// itself rather than followed. Also what Win32 offers only by path: the
// attributes of a name in a folder, a rename into a folder, a delete by
// handle. A sharing violation (a virus scanner or an indexer holding the
// file) is waited out for a short while before it is reported.

#ifndef ENCRYPTION_PLATFORM_WINDOWS_NT_FILES_H_
#define ENCRYPTION_PLATFORM_WINDOWS_NT_FILES_H_

#include <windows.h>
#include <winternl.h>

#include <string>
#include <string_view>

namespace platform {

constexpr LONG kStatusSuccess = 0;
constexpr LONG kStatusNoSuchFile = static_cast<LONG>(0xC000000F);
constexpr LONG kStatusNameNotFound = static_cast<LONG>(0xC0000034);
constexpr LONG kStatusPathNotFound = static_cast<LONG>(0xC000003A);
constexpr LONG kStatusNameCollision = static_cast<LONG>(0xC0000035);
constexpr LONG kStatusSharingViolation = static_cast<LONG>(0xC0000043);
constexpr LONG kStatusAccessDenied = static_cast<LONG>(0xC0000022);
constexpr LONG kStatusFileIsADirectory = static_cast<LONG>(0xC00000BA);
constexpr LONG kStatusNotADirectory = static_cast<LONG>(0xC0000103);
constexpr LONG kStatusDirectoryNotEmpty = static_cast<LONG>(0xC0000101);
constexpr LONG kStatusNoMoreFiles = static_cast<LONG>(0x80000006);

// Whether the status says there is nothing of that name.
bool IsMissing(LONG status);

struct OpenRequest {
  ACCESS_MASK access;
  ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  ULONG disposition = FILE_OPEN;
  ULONG options = 0;         // FILE_DIRECTORY_FILE, FILE_OPEN_REPARSE_POINT...
  ULONG attributes = 0;      // of a new file: FILE_ATTRIBUTE_HIDDEN, say
  void* security = nullptr;  // a new file's security descriptor
  bool retry = true;         // a sharing violation waited out
};

// Opens |name| in the open folder |root| (one component or more, "\\"
// between them; empty: |root| itself, anew). Synchronous I/O is added to
// the options and SYNCHRONIZE to the access. On success |*created| (when
// given) tells whether the call made it. A status.
LONG OpenAt(HANDLE root, std::wstring_view name, const OpenRequest& request, HANDLE* handle,
            bool* created = nullptr);

// The attributes, times and sizes of |name| in |root| as the name itself
// has them: a reparse point's own, never its target's.
LONG QueryAttributesAt(HANDLE root, std::wstring_view name, FILE_NETWORK_OPEN_INFORMATION* info);

// Gives the open file |file| (opened with DELETE access) the name |name| in
// the folder |root|; with |replace|, over a file of that name. A Win32
// error: ERROR_ALREADY_EXISTS when the name is taken and not to be
// replaced. A sharing violation is retried.
DWORD RenameInto(HANDLE file, HANDLE root, std::wstring_view name, bool replace);

// Removes the open file or empty folder |file| (opened with DELETE access)
// once its last handle closes. A Win32 error (ERROR_DIR_NOT_EMPTY...).
DWORD DeleteWhenClosed(HANDLE file);

// Reparse points that are links to somewhere else (symbolic links,
// junctions, the links of Linux's subsystem), as against those that keep a
// file's own bytes elsewhere (cloud placeholders, deduplicated files).
bool IsLinkTag(ULONG tag);

// How an open handle is: whether it is a folder, and whether it is a link
// (a reparse point of a link's tag; one of another tag is its own file).
// The handle was opened as |name| in |root|: Wine opens a Unix symbolic
// link's target even when asked for the link itself, and tells the handle
// as the target, but gives a link to a folder the reparse point attribute
// in the folder that holds it. So where the handle shows no reparse point,
// its name is asked too; on Windows that finds one only when a link was
// swapped in after the opening, which is a link as well.
struct HandleKind {
  bool folder = false;
  bool link = false;
  bool standIn = false;  // a reparse point of another kind, opened itself
};
LONG KindOfHandle(HANDLE handle, HANDLE root, std::wstring_view name, HandleKind* kind);

// Whether the name |name| in |root| is a reparse point, as the name's own
// attributes say (no tag: a link as far as anyone can tell from them).
bool NameIsReparsePoint(HANDLE root, std::wstring_view name);

// The path of the open file or folder, "\\\\?\\" and all, as Windows
// resolves it; false with errno set.
bool FinalPathOf(HANDLE handle, std::wstring* path);

// Runs |attempt| (which returns a Win32 error, or ERROR_SUCCESS) again
// while it fails with a sharing violation, sleeping longer each time, for
// about a second and a half in all; the last error.
template <class Attempt>
DWORD RetryWhileShared(Attempt attempt);

// The same for an attempt that returns a status.
template <class Attempt>
LONG RetryStatusWhileShared(Attempt attempt);

// The sleeps of those retries, in milliseconds, ending with 0.
extern const DWORD kSharingRetrySleeps[];

template <class Attempt>
DWORD RetryWhileShared(Attempt attempt) {
  for (const DWORD* sleep = kSharingRetrySleeps;; ++sleep) {
    const DWORD error = attempt();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) || *sleep == 0) {
      return error;
    }
    Sleep(*sleep);
  }
}

template <class Attempt>
LONG RetryStatusWhileShared(Attempt attempt) {
  constexpr LONG kLockNotGranted = static_cast<LONG>(0xC0000055);
  constexpr LONG kFileLockConflict = static_cast<LONG>(0xC0000054);
  for (const DWORD* sleep = kSharingRetrySleeps;; ++sleep) {
    const LONG status = attempt();
    if ((status != kStatusSharingViolation && status != kLockNotGranted &&
         status != kFileLockConflict) ||
        *sleep == 0) {
      return status;
    }
    Sleep(*sleep);
  }
}

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_NT_FILES_H_
