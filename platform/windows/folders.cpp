// Folders on Windows, through handles as on POSIX systems: a folder named
// on the command line is opened by its full path ("\\?\" form, so that no
// MAX_PATH limits it), links followed; everything below it is opened one
// name at a time relative to its folder's handle (nt_files.h), a reparse
// point opened itself and never followed. Symbolic links and junctions are
// the links; a reparse point of another kind (a cloud placeholder, a
// deduplicated file) is the file or folder that it stands for.

#include "platform/folders.h"

#include <errno.h>
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_writer.h"
#include "platform/new_private_file.h"
#include "platform/windows/errors.h"
#include "platform/windows/names.h"
#include "platform/windows/nt_files.h"
#include "platform/windows/paths.h"
#include "platform/windows/utf16.h"

extern "C" NTSTATUS NTAPI RtlUpcaseUnicodeString(PUNICODE_STRING destination,
                                                 const UNICODE_STRING* source, BOOLEAN allocate);

namespace platform {

namespace {

HANDLE Native(const Handle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}

Handle Adopt(HANDLE handle) {
  return Handle(reinterpret_cast<Handle::Native>(handle));
}

// What a folder handle may do: list, be searched, tell its attributes.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
// A folder that may be searched but not read still takes files.
constexpr ACCESS_MASK kSearchAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// Opens |full| ("\\?\" form), links followed: a folder, or with
// |anything| whatever it is. The errno on failure, else 0.
int OpenFull(const std::wstring& full, ACCESS_MASK access, Handle* handle) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  const DWORD error = RetryWhileShared([&]() -> DWORD {
    opened =
        CreateFileW(full.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return opened == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  });
  if (opened == INVALID_HANDLE_VALUE) return ErrnoOf(error);
  *handle = Adopt(opened);
  return 0;
}

bool IsFolder(HANDLE handle) {
  FILE_BASIC_INFO info;
  return GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) != FALSE &&
         (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens the folder at |full|, links followed. ENOTDIR for something else.
int OpenFolderFull(const std::wstring& full, Handle* folder) {
  Handle opened;
  int error = OpenFull(full, kFolderAccess, &opened);
  if (error == EACCES) error = OpenFull(full, kSearchAccess, &opened);
  if (error != 0) return error;
  if (!IsFolder(Native(opened))) return ENOTDIR;
  *folder = std::move(opened);
  return 0;
}

// Makes every missing folder on the way to |full|, and tells what it made;
// EINVAL, with none made from there on, where one would take a name that
// Windows cannot hold.
int MakeFolders(const std::wstring& full, std::vector<MadeFolder>* made) {
  const size_t root = RootLength(full);
  for (size_t end = root; end < full.size();) {
    size_t next = full.find(L'\\', end);
    if (next == std::wstring::npos) next = full.size();
    const std::wstring prefix = full.substr(0, next);
    // A folder is never made under a name that Windows cannot hold ("con",
    // "name."): made through the full path, it could be reached by no other.
    if (GetFileAttributesW(prefix.c_str()) == INVALID_FILE_ATTRIBUTES &&
        NameRefusal(Utf8Of(full.substr(end, next - end))) != nullptr) {
      return EINVAL;
    }
    if (CreateDirectoryW(prefix.c_str(), nullptr) != FALSE && made != nullptr) {
      Handle folder;
      Identity identity;
      if (OpenFull(prefix, FILE_READ_ATTRIBUTES, &folder) == 0 && IdentityOf(folder, &identity)) {
        made->push_back({Utf8Of(PlainPathOf(prefix)), identity});
      }
    }
    end = next + 1;
  }
  return 0;
}

// A name of one component, in UTF-16.
bool WideName(const std::string& name, std::wstring* wide) {
  return Utf16Of(name, wide) && !wide->empty();
}

// A reparse point of a kind other than a link (a cloud placeholder, a
// deduplicated file), opened as itself, is opened again as the file it
// stands for, whose bytes and entries the file system's filter gives: the
// same file, or a failure (EAGAIN: another was swapped in meanwhile).
int OpenStoodFor(HANDLE root, const std::wstring& name, OpenRequest request, Handle* handle) {
  request.options &= ~static_cast<ULONG>(FILE_OPEN_REPARSE_POINT);
  request.disposition = FILE_OPEN;
  HANDLE again = nullptr;
  const LONG status = OpenAt(root, name, request, &again);
  if (status < 0) return ErrnoOfStatus(status);
  Handle reopened = Adopt(again);
  Identity before, after;
  if (!IdentityOf(*handle, &before) || !IdentityOf(reopened, &after)) return EIO;
  if (before != after) return EAGAIN;
  *handle = std::move(reopened);
  return 0;
}

// The times of a file as a copy keeps them.
timespec TimeOf(LARGE_INTEGER time) {
  // 100-nanosecond ticks since 1601, to seconds and nanoseconds since 1970.
  constexpr int64_t kTicksPerSecond = 10000000;
  constexpr int64_t kEpochSeconds = 11644473600;
  const int64_t ticks = time.QuadPart;
  timespec converted = {};
  converted.tv_sec = static_cast<time_t>(ticks / kTicksPerSecond - kEpochSeconds);
  converted.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  return converted;
}

// A time as the file system keeps it: TimeOf the other way.
LARGE_INTEGER FileTimeOf(const timespec& time) {
  LARGE_INTEGER ticks;
  ticks.QuadPart = (static_cast<LONGLONG>(time.tv_sec) + 11644473600LL) * 10000000LL +
                   static_cast<LONGLONG>(time.tv_nsec) / 100;
  return ticks;
}

// Reads the rest of the open file into |buffer|: false with errno set, or
// |*tooLarge| when more than |capacity| bytes remain.
bool ReadToEnd(HANDLE file, uint8_t* buffer, size_t capacity, size_t* got, bool* tooLarge) {
  *got = 0;
  *tooLarge = false;
  for (;;) {
    uint8_t extra = 0;
    const bool full = *got == capacity;
    uint8_t* into = full ? &extra : buffer + *got;
    const size_t room = full ? 1 : capacity - *got;
    const DWORD chunk = room > (1u << 30) ? (1u << 30) : static_cast<DWORD>(room);
    DWORD read = 0;
    if (::ReadFile(file, into, chunk, &read, nullptr) == FALSE) {
      errno = ErrnoOf(GetLastError());
      return false;
    }
    if (read == 0) return true;
    if (full) {
      *tooLarge = true;
      return true;
    }
    *got += read;
  }
}

// A reparse point's data, laid out as the file system gives it: the tag,
// the length of what follows, and for links the offsets and lengths (in
// bytes) of the substitute and the printed names in the path buffer.
struct LinkData {
  ULONG tag;
  USHORT length;
  USHORT reserved;
  USHORT substituteOffset;
  USHORT substituteLength;
  USHORT printOffset;
  USHORT printLength;
};

constexpr ULONG kTagSymbolicLink = 0xA000000C;
constexpr ULONG kTagMountPoint = 0xA0000003;

}  // namespace

bool FolderIdentity(const std::string& path, Identity* identity) {
  std::wstring full;
  Handle folder;
  // A device is no folder, and is not opened to find that out: opening a
  // pipe connects to it.
  return FullPathOf(path, &full) == 0 && !IsDevicePath(full) &&
         OpenFull(full, FILE_READ_ATTRIBUTES, &folder) == 0 && IsFolder(Native(folder)) &&
         IdentityOf(folder, identity);
}

int OpenFolderPath(const std::string& path, bool create, Handle* folder,
                   std::vector<MadeFolder>* made) {
  std::wstring full;
  const int invalid = FullPathOf(path, &full);
  if (invalid != 0) return invalid;
  if (IsDevicePath(full)) return ENOTDIR;
  int error = OpenFolderFull(full, folder);
  if (error == ENOENT && create) {
    error = MakeFolders(full, made);
    if (error == 0) error = OpenFolderFull(full, folder);
  }
  return error;
}

bool RemoveMadeFolder(const MadeFolder& made) {
  std::wstring full;
  if (FullPathOf(made.path, &full) != 0) return false;
  HANDLE opened =
      CreateFileW(full.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  const Handle folder = Adopt(opened);
  HandleKind kind;
  Identity identity;
  std::wstring native = full;  // the object manager's name of it: "\\??\\C:\\..."
  native[1] = L'?';
  // A folder that holds anything is not removed: the file system refuses it.
  return KindOfHandle(opened, nullptr, native, &kind) >= 0 && kind.folder && !kind.link &&
         IdentityOf(folder, &identity) && identity == made.identity &&
         DeleteWhenClosed(opened) == ERROR_SUCCESS;
}

bool TimesOf(const Handle& folder, timespec times[2]) {
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(Native(folder), FileBasicInfo, &basic, sizeof basic) == FALSE) {
    errno = ErrnoOf(GetLastError());
    return false;
  }
  times[0] = TimeOf(basic.LastAccessTime);
  times[1] = TimeOf(basic.LastWriteTime);
  return true;
}

int SetFolderTimes(const Handle& folder, const timespec times[2]) {
  // The folder's handle lists and reads it; the times take a handle of
  // their own, on the same folder, that may write its attributes.
  OpenRequest request = {FILE_WRITE_ATTRIBUTES};
  request.options = FILE_DIRECTORY_FILE;
  HANDLE opened = nullptr;
  const LONG status = OpenAt(Native(folder), L"", request, &opened);
  if (status < 0) return ErrnoOfStatus(status);
  const Handle writable = Adopt(opened);
  FILE_BASIC_INFO basic = {};  // zeros: left as they are
  basic.LastAccessTime = FileTimeOf(times[0]);
  basic.LastWriteTime = FileTimeOf(times[1]);
  return SetFileInformationByHandle(opened, FileBasicInfo, &basic, sizeof basic) != FALSE
             ? 0
             : ErrnoOf(GetLastError());
}

FolderOpening OpenFolderAt(const Handle& parent, const std::string& name, bool create,
                           Handle* folder) {
  std::wstring wide;
  if (!WideName(name, &wide)) return {FolderProblem::kFailed, EILSEQ, false};
  OpenRequest request = {kFolderAccess};
  request.disposition = create ? FILE_OPEN_IF : FILE_OPEN;
  request.options = FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
  HANDLE opened = nullptr;
  bool created = false;
  LONG status = OpenAt(Native(parent), wide, request, &opened, &created);
  if (status == kStatusAccessDenied) {
    request.access = kSearchAccess;
    status = OpenAt(Native(parent), wide, request, &opened, &created);
  }
  if (status < 0) {
    if (IsMissing(status)) return {FolderProblem::kMissing, 0, false};
    if (status == kStatusNotADirectory) {
      // A link to a file, opened as a folder, is no folder either: tell which.
      return {NameIsReparsePoint(Native(parent), wide) ? FolderProblem::kLink
                                                       : FolderProblem::kNotFolder,
              0, false};
    }
    return {FolderProblem::kFailed, ErrnoOfStatus(status), false};
  }
  Handle opening = Adopt(opened);
  HandleKind kind;
  if (KindOfHandle(opened, Native(parent), wide, &kind) < 0) {
    return {FolderProblem::kFailed, EIO, false};
  }
  if (kind.link) return {FolderProblem::kLink, 0, false};
  if (kind.standIn) {
    const int error = OpenStoodFor(Native(parent), wide, request, &opening);
    if (error != 0) return {FolderProblem::kFailed, error, false};
  }
  *folder = std::move(opening);
  return {FolderProblem::kNone, 0, created};
}

bool RemoveEmptyFolderAt(const Handle& parent, const std::string& name, const Identity& identity) {
  std::wstring wide;
  if (!WideName(name, &wide)) return false;
  OpenRequest request = {DELETE | FILE_READ_ATTRIBUTES};
  request.options = FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
  HANDLE opened = nullptr;
  if (OpenAt(Native(parent), wide, request, &opened) < 0) return false;
  const Handle folder = Adopt(opened);
  HandleKind kind;
  Identity found;
  return KindOfHandle(opened, Native(parent), wide, &kind) >= 0 && !kind.link &&
         IdentityOf(folder, &found) && found == identity &&
         DeleteWhenClosed(opened) == ERROR_SUCCESS;
}

bool IsWithin(const Handle& folder, const Identity& ancestor) {
  Identity here;
  if (!IdentityOf(folder, &here)) return false;
  if (here == ancestor) return true;
  // Up through the folders of the path that Windows resolved it to: where
  // it is, as ".." on POSIX systems tells.
  std::wstring path;
  if (!FinalPathOf(Native(folder), &path)) return false;
  const size_t root = RootLength(path);
  while (path.size() > root) {
    const size_t slash = path.find_last_of(L'\\', path.size() - 1);
    if (slash == std::wstring::npos || slash + 1 < root) return false;
    path.resize(slash + 1 > root ? slash : root);
    Handle up;
    Identity above;
    if (OpenFull(path, FILE_READ_ATTRIBUTES, &up) != 0 || !IdentityOf(up, &above)) return false;
    if (above == ancestor) return true;
  }
  return false;
}

bool FileLiesWithin(const std::string& path, const Identity& ancestor) {
  std::wstring full;
  Handle file;
  std::wstring resolved;
  if (FullPathOf(path, &full) != 0 || IsDevicePath(full) ||
      OpenFull(full, FILE_READ_ATTRIBUTES, &file) != 0 || !FinalPathOf(Native(file), &resolved)) {
    return false;
  }
  const size_t slash = resolved.find_last_of(L'\\');
  const size_t root = RootLength(resolved);
  if (slash == std::wstring::npos) return false;
  const std::wstring folderPath = resolved.substr(0, slash + 1 <= root ? root : slash);
  Handle folder;
  return OpenFull(folderPath, FILE_READ_ATTRIBUTES, &folder) == 0 && IsWithin(folder, ancestor);
}

int ListFolder(const Handle& folder, std::vector<Entry>* entries) {
  // A handle of its own for the listing, which keeps where it is in it.
  OpenRequest request = {FILE_LIST_DIRECTORY};
  request.options = FILE_DIRECTORY_FILE;
  HANDLE opened = nullptr;
  const LONG status = OpenAt(Native(folder), L"", request, &opened);
  if (status < 0) return ErrnoOfStatus(status);
  const Handle listing = Adopt(opened);
  entries->clear();
  std::vector<uint64_t> buffer(8192);  // 64 KiB, aligned for the entries
  for (;;) {
    if (GetFileInformationByHandleEx(opened, FileIdBothDirectoryInfo, buffer.data(),
                                     static_cast<DWORD>(buffer.size() * sizeof(uint64_t))) ==
        FALSE) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) break;
      return ErrnoOf(error);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
      const std::wstring_view wide(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (wide != L"." && wide != L"..") {
        const bool isFolder = (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A reparse point's tag is where the size of its extended
        // attributes would be. Wine gives none (0), and marks only Unix
        // links so: a link too.
        const bool link = (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          (entry->EaSize == 0 || IsLinkTag(entry->EaSize));
        const EntryKind kind = link       ? (isFolder ? EntryKind::kLinkToFolder : EntryKind::kLink)
                               : isFolder ? EntryKind::kFolder
                                          : EntryKind::kFile;
        entries->push_back({Utf8Of(wide), kind});
      }
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
  std::sort(entries->begin(), entries->end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return 0;
}

SourceRead ReadSource(const Handle& folder, const std::string& name, bool followLink,
                      uint8_t* buffer, size_t capacity) {
  Handle file;
  std::wstring wide;
  OpenRequest request = {GENERIC_READ};
  if (!folder.valid()) {
    std::wstring full;
    const int error = FullPathOf(name, &full);
    if (error != 0) return {SourceResult::kFailed, error, 0};
    // A device is refused by its name: opening a pipe connects to it, and a
    // device may wait on its hardware.
    if (IsDevicePath(full)) return {SourceResult::kNotRegular, 0, 0};
    const int opened = OpenFull(full, GENERIC_READ, &file);
    if (opened == ENOENT) return {SourceResult::kMissing, 0, 0};
    if (opened != 0) return {SourceResult::kFailed, opened, 0};
  } else {
    if (!WideName(name, &wide)) return {SourceResult::kFailed, EILSEQ, 0};
    request.options = followLink ? 0 : FILE_OPEN_REPARSE_POINT;
    HANDLE opened = nullptr;
    const LONG status = OpenAt(Native(folder), wide, request, &opened);
    if (status < 0) {
      if (IsMissing(status)) return {SourceResult::kMissing, 0, 0};
      return {SourceResult::kFailed, ErrnoOfStatus(status), 0};
    }
    file = Adopt(opened);
  }
  HandleKind kind;
  if (KindOfHandle(Native(file), folder.valid() ? Native(folder) : nullptr, wide, &kind) < 0) {
    return {SourceResult::kFailed, EIO, 0};
  }
  if (kind.link && !followLink && folder.valid()) return {SourceResult::kLink, 0, 0};
  if (kind.standIn && folder.valid()) {
    const int error = OpenStoodFor(Native(folder), wide, request, &file);
    if (error != 0) return {SourceResult::kFailed, error, 0};
  }
  const HANDLE native = Native(file);
  if (kind.folder) return {SourceResult::kFolder, 0, 0};
  if (GetFileType(native) != FILE_TYPE_DISK) return {SourceResult::kNotRegular, 0, 0};
  FILE_BASIC_INFO basic;
  LARGE_INTEGER length;
  if (GetFileInformationByHandleEx(native, FileBasicInfo, &basic, sizeof basic) == FALSE ||
      GetFileSizeEx(native, &length) == FALSE) {
    return {SourceResult::kFailed, ErrnoOf(GetLastError()), 0};
  }
  const auto size = static_cast<uint64_t>(length.QuadPart);
  if (size > capacity) return {SourceResult::kTooLarge, 0, size};
  // Read to the end: a file that grew past the limit meanwhile is too
  // large, not cut short.
  size_t got = 0;
  bool tooLarge = false;
  if (!ReadToEnd(native, buffer, capacity, &got, &tooLarge)) {
    return {SourceResult::kFailed, errno, 0};
  }
  if (tooLarge) return {SourceResult::kTooLarge, 0, 0};
  SourceRead read = {SourceResult::kRead, 0, got};
  // Windows has no permission bits: a read-only file is told as one that
  // nobody may write.
  read.mode = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  read.times[0] = TimeOf(basic.LastAccessTime);
  read.times[1] = TimeOf(basic.LastWriteTime);
  return read;
}

const char* NameRefusal(const std::string& name) {
  std::wstring wide;
  if (!Utf16Of(name, &wide)) return "is not UTF-8 text, which Windows cannot take for a name";
  if (wide.size() > 255) return "is longer than the 255 characters that Windows allows a name";
  for (const wchar_t c : wide) {
    if (c < 0x20) return "holds a control character, which Windows forbids in a name";
    if (c == L':') return "holds a colon, which Windows takes for the start of a stream's name";
    if (std::wcschr(L"<>\"/\\|?*", c) != nullptr && c != 0) {
      return "holds one of the characters < > \" / \\ | ? *, which Windows forbids in a name";
    }
  }
  if (IsDeviceName(wide)) return "is a name that Windows keeps for a device";
  if (!wide.empty() && wide.back() == L'.') return "ends in a dot, which Windows drops from a name";
  if (!wide.empty() && wide.back() == L' ') {
    return "ends in a space, which Windows drops from a name";
  }
  return nullptr;
}

std::string NameKey(const std::string& name) {
  std::wstring wide;
  if (!Utf16Of(name, &wide) || wide.size() > 32767) return name;
  // The file system's own upper-casing, one UTF-16 unit at a time, as it
  // compares names.
  std::wstring upper(wide.size(), L'\0');
  UNICODE_STRING source = {static_cast<USHORT>(wide.size() * sizeof(wchar_t)),
                           static_cast<USHORT>(wide.size() * sizeof(wchar_t)), wide.data()};
  UNICODE_STRING destination = {0, static_cast<USHORT>(upper.size() * sizeof(wchar_t)),
                                upper.data()};
  if (RtlUpcaseUnicodeString(&destination, &source, FALSE) < 0) return name;
  return Utf8Of(upper);
}

NameKind KindOf(const Handle& folder, const std::string& name) {
  std::wstring wide;
  if (!WideName(name, &wide)) return NameKind::kMissing;
  OpenRequest request = {FILE_READ_ATTRIBUTES};
  request.options = FILE_OPEN_REPARSE_POINT;
  HANDLE opened = nullptr;
  const LONG status = OpenAt(Native(folder), wide, request, &opened);
  if (status < 0) {
    if (IsMissing(status)) return NameKind::kMissing;
    // There, but not to be opened: its name's attributes tell.
    FILE_NETWORK_OPEN_INFORMATION info = {};
    if (QueryAttributesAt(Native(folder), wide, &info) < 0) return NameKind::kMissing;
    return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? NameKind::kLink
           : (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? NameKind::kFolder
                                                                     : NameKind::kOther;
  }
  const Handle file = Adopt(opened);
  HandleKind kind;
  if (KindOfHandle(opened, Native(folder), wide, &kind) < 0) return NameKind::kOther;
  return kind.link ? NameKind::kLink : kind.folder ? NameKind::kFolder : NameKind::kOther;
}

NameStatus StatusOf(const Handle& folder, const std::string& name, bool followLink) {
  Handle file;
  std::wstring wide;
  if (!folder.valid()) {
    std::wstring full;
    if (FullPathOf(name, &full) != 0 || IsDevicePath(full)) return {};
    if (OpenFull(full, FILE_READ_ATTRIBUTES, &file) != 0) return {};
  } else {
    if (!WideName(name, &wide)) return {};
    // Wine answers a query of a name's attributes only for a full path, so
    // the name is opened for its attributes alone, as KindOf opens it.
    OpenRequest request = {FILE_READ_ATTRIBUTES};
    request.options = followLink ? 0 : FILE_OPEN_REPARSE_POINT;
    HANDLE opened = nullptr;
    if (OpenAt(Native(folder), wide, request, &opened) < 0) return {};
    file = Adopt(opened);
  }
  HandleKind kind;
  if (KindOfHandle(Native(file), folder.valid() ? Native(folder) : nullptr, wide, &kind) < 0) {
    return {NameKind::kOther, {}};
  }
  if (kind.link && !followLink && folder.valid()) return {NameKind::kLink, {}};
  if (kind.folder) return {NameKind::kFolder, {}};
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(Native(file), FileBasicInfo, &basic, sizeof basic) == FALSE) {
    return {NameKind::kOther, {}};
  }
  return {NameKind::kOther, TimeOf(basic.LastWriteTime)};
}

int RemoveAt(const Handle& folder, const std::string& name, bool isFolder) {
  std::wstring wide;
  if (!WideName(name, &wide)) return EILSEQ;
  // The name itself, a reparse point never followed, and removed by its
  // handle's delete disposition: nothing it leads to is touched.
  OpenRequest request = {DELETE | FILE_READ_ATTRIBUTES};
  request.options = FILE_OPEN_REPARSE_POINT;
  HANDLE opened = nullptr;
  const LONG status = OpenAt(Native(folder), wide, request, &opened);
  if (status < 0) return IsMissing(status) ? ENOENT : ErrnoOfStatus(status);
  const Handle file = Adopt(opened);
  HandleKind kind;
  if (KindOfHandle(opened, Native(folder), wide, &kind) < 0) return EIO;
  // A link to a folder is removed as a link, as on POSIX systems.
  const bool folderItself = kind.folder && !kind.link;
  if (folderItself != isFolder) return isFolder ? ENOTDIR : EISDIR;
  const DWORD error = DeleteWhenClosed(opened);
  if (error == ERROR_DIR_NOT_EMPTY) return ENOTEMPTY;
  return error == ERROR_SUCCESS ? 0 : ErrnoOf(error);
}

bool ReadLinkAt(const Handle& folder, const std::string& name, std::string* target) {
  std::wstring wide;
  if (!WideName(name, &wide)) {
    errno = EILSEQ;
    return false;
  }
  OpenRequest request = {FILE_READ_ATTRIBUTES};
  request.options = FILE_OPEN_REPARSE_POINT;
  HANDLE opened = nullptr;
  const LONG status = OpenAt(Native(folder), wide, request, &opened);
  if (status < 0) {
    errno = ErrnoOfStatus(status);
    return false;
  }
  const Handle file = Adopt(opened);
  std::vector<uint64_t> buffer(16 * 1024 / sizeof(uint64_t));  // the most a reparse point holds
  DWORD got = 0;
  if (DeviceIoControl(opened, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                      static_cast<DWORD>(buffer.size() * sizeof(uint64_t)), &got,
                      nullptr) == FALSE) {
    errno = ErrnoOf(GetLastError());
    return false;
  }
  LinkData data;
  if (got < sizeof data) {
    errno = EINVAL;
    return false;
  }
  std::memcpy(&data, buffer.data(), sizeof data);
  // A symbolic link's path buffer follows its flags; a junction's follows
  // the lengths at once.
  size_t paths = sizeof data;
  if (data.tag == kTagSymbolicLink) {
    paths += sizeof(ULONG);
  } else if (data.tag != kTagMountPoint) {
    errno = EINVAL;  // no link
    return false;
  }
  const bool printed = data.printLength != 0;
  const size_t offset = paths + (printed ? data.printOffset : data.substituteOffset);
  const size_t length = printed ? data.printLength : data.substituteLength;
  if (offset + length > got) {
    errno = EINVAL;
    return false;
  }
  std::wstring text(length / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), reinterpret_cast<const unsigned char*>(buffer.data()) + offset,
              text.size() * sizeof(wchar_t));
  if (!printed && text.starts_with(L"\\??\\")) text.erase(0, 4);  // the object manager's prefix
  // Told with "/" between its names, as the header says: a caller that
  // follows the link by its folder and name then finds both.
  std::replace(text.begin(), text.end(), L'\\', L'/');
  *target = Utf8Of(text);
  return true;
}

int OpenFolderFrom(const Handle& base, const std::string& path, Handle* folder) {
  std::wstring wide;
  if (!Utf16Of(path.empty() ? "." : path, &wide)) return EILSEQ;
  const bool absolute = (!wide.empty() && (wide[0] == L'\\' || wide[0] == L'/')) ||
                        (wide.size() >= 2 && wide[1] == L':');
  std::wstring joined = wide;
  if (!absolute && base.valid()) {
    std::wstring basePath;
    if (!FinalPathOf(Native(base), &basePath)) return errno;
    joined = PlainPathOf(basePath) + L"\\" + wide;
  }
  std::wstring full;
  const int error = FullPathOf(joined, &full);
  if (error != 0) return error;
  if (IsDevicePath(full)) return ENOTDIR;
  return OpenFolderFull(full, folder);
}

int WriteNewPrivateFile(const std::string& path, const uint8_t* data, size_t size) {
  std::string folderPath, name;
  if (!SplitFileName(path, &folderPath, &name)) return EISDIR;
  Handle folder;
  const int error = OpenFolderPath(folderPath, false, &folder);
  if (error != 0) return error;
  return NewPrivateFileError(WriteFileAt(folder, name.c_str(), data, size, kNewPrivateFileRules));
}

}  // namespace platform
