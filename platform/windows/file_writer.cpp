// The file writer on Windows, for the encryption command. The library's
// own platform::WriteFile keeps the same rule by paths, through kernel32
// alone (platform/windows/file_system.cpp), so that the DLL imports no
// more than it did; this one works in folders that the command opened.
//
// How it keeps the rule of platform/file_system.h: the bytes go to a new
// hidden file in the destination's folder, ".encryption-PID-N.tmp", made
// relative to the folder's handle (so that nothing above the folder is
// looked up again) and held open from its making to its naming without
// FILE_SHARE_DELETE, so that no one else can remove or rename it meanwhile.
// It is made hidden and a system file, which no file of a user's is alone
// by being named so: that pair marks it as the writer's (see
// RemoveLeftoverTemporaries). It is written, given its times, flushed
// (FlushFileBuffers) and only then named: renamed by its own handle into the folder's handle
// (FileRenameInfo), which keeps the fence that MoveFileExW, taking paths,
// would give up. A destination that did not exist is named without leave
// to replace, so one that has appeared meanwhile is found (and kept); one
// that exists is replaced by the rename, its name always holding the old
// file or the new. A kill leaves the hidden temporary alone, whole or not,
// which no one holds any more: RemoveLeftoverTemporaries tells those from
// the temporaries of writers still at work by whether they may be opened
// with no sharing, and from a user's own file of such a name by the mark.
//
// Where the folder takes no new file (access denied), an existing regular
// destination is written in place: its old bytes (up to 16 KiB) are kept,
// and put back when a step fails, and its length is set last. Devices are
// told by their names (NUL, CON, COM1.txt), never opened as the files of
// those names that a folder might hold: the null device takes the bytes,
// any other is refused, since it might wait on its hardware. A sharing
// violation (a virus scanner, an indexer) is retried for about a second
// and a half, then refused (EBUSY). Windows has no permission bits: a new
// file gets the folder's inherited access, or with |ownerOnly| an access
// list that names the user alone; a read-only destination is one that may
// not be written (EACCES). The file system has no bulk sync: each staged
// file is flushed on its own, and SyncFileSystem does nothing.

#include "platform/file_writer.h"

#include <errno.h>
#include <windows.h>
#include <winternl.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/secure_wipe.h"
#include "platform/temporary_name.h"
#include "platform/windows/access_list.h"
#include "platform/windows/errors.h"
#include "platform/windows/file_position.h"
#include "platform/windows/names.h"
#include "platform/windows/nt_files.h"
#include "platform/windows/utf16.h"
#include "platform/writer_shared.h"

namespace platform {

namespace {

// What a temporary carries from its making until it is named. A name is no
// mark: a user's file may be called ".encryption-1-2.tmp" (sealed on Linux,
// say, where the writer names its results so), and is not ours to remove.
// Hidden alone would not do either: Windows users hide files, and Wine
// shows every name that starts with a dot as hidden.
constexpr DWORD kTemporaryMark = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

HANDLE Native(const Handle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}

Handle Adopt(HANDLE handle) {
  return Handle(reinterpret_cast<Handle::Native>(handle));
}

std::wstring TemporaryName() {
  const std::string name = NewTemporaryName(GetCurrentProcessId());
  return std::wstring(name.begin(), name.end());  // ASCII
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (::WriteFile(file, data, chunk, &written, nullptr) == FALSE) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool ReadExactly(HANDLE file, uint8_t* buffer, size_t size) {
  while (size > 0) {
    DWORD got = 0;
    if (::ReadFile(file, buffer, static_cast<DWORD>(size), &got, nullptr) == FALSE) return false;
    if (got == 0) {
      SetLastError(ERROR_HANDLE_EOF);  // shorter than it said: it changed under us
      return false;
    }
    buffer += got;
    size -= got;
  }
  return true;
}

LARGE_INTEGER FileTimeOf(const timespec& time) {
  // Seconds and nanoseconds since 1970, to 100-nanosecond ticks since 1601.
  LARGE_INTEGER ticks;
  ticks.QuadPart = (static_cast<LONGLONG>(time.tv_sec) + 11644473600LL) * 10000000LL +
                   static_cast<LONGLONG>(time.tv_nsec) / 100;
  return ticks;
}

// What holds a name in a folder, not following a link.
struct Found {
  bool exists = false;
  bool link = false;
  bool folder = false;
  bool readOnly = false;
};

// Looks at |name| in |folder|; false with |*error| set when that fails.
bool Look(HANDLE folder, const std::wstring& name, Found* found, int* error) {
  *found = {};
  OpenRequest request = {FILE_READ_ATTRIBUTES};
  request.options = FILE_OPEN_REPARSE_POINT;
  HANDLE opened = nullptr;
  const LONG status = OpenAt(folder, name, request, &opened);
  if (IsMissing(status)) return true;
  if (status < 0) {
    // There, but not to be opened: the attributes of its name tell.
    FILE_NETWORK_OPEN_INFORMATION info = {};
    const LONG queried = QueryAttributesAt(folder, name, &info);
    if (IsMissing(queried)) return true;
    if (queried < 0) {
      *error = ErrnoOfStatus(status);
      return false;
    }
    found->exists = true;
    found->link = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    found->folder = (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    found->readOnly = (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
  }
  const Handle file = Adopt(opened);
  HandleKind kind;
  FILE_BASIC_INFO basic;
  if (KindOfHandle(opened, folder, name, &kind) < 0 ||
      GetFileInformationByHandleEx(opened, FileBasicInfo, &basic, sizeof basic) == FALSE) {
    *error = EIO;
    return false;
  }
  found->exists = true;
  found->link = kind.link;
  found->folder = kind.folder;
  found->readOnly = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

// Classifies a destination found to exist when a new file was to take its
// name: kExists when nothing keeps a write that may replace it from doing
// so. A read-only one that appeared meanwhile is refused as one that was
// there from the start is (EACCES), for a write that may replace.
WriteOutcome Taken(HANDLE folder, const std::wstring& name, WriteRules rules) {
  Found found;
  int error = 0;
  if (Look(folder, name, &found, &error)) {
    if (found.link && rules.refuseLinks) return {WriteResult::kLink, 0};
    if (found.folder && !found.link) return {WriteResult::kFolder, 0};
    if (rules.replace && found.readOnly && !found.link) return Failed(EACCES);
  }
  return {WriteResult::kExists, 0};
}

// The null device takes the bytes as any write to it would; a device of
// any other name is refused, never opened: it might wait on its hardware.
WriteOutcome WriteDevice(const std::wstring& name, const uint8_t* data, size_t size) {
  if (!IsNullDevice(name)) return {WriteResult::kNotRegular, 0};
  const HANDLE device =
      CreateFileW(L"\\\\.\\NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return Failed(ErrnoOf(GetLastError()));
  const Handle held = Adopt(device);
  return WriteAll(device, data, size) ? kWritten : Failed(ErrnoOf(GetLastError()));
}

// Overwrites the regular file |name| where it stands, for a folder that
// takes no new file. Never emptied first: the old bytes, all of them for a
// file of up to kLargestInPlace bytes, are kept and put back if a step
// fails, and the length is set last, once the new bytes are on the disk.
// Others may read it meanwhile, not write: what is put back must be what
// was there.
WriteOutcome WriteInPlace(HANDLE folder, const std::wstring& name, const uint8_t* data, size_t size,
                          bool refuseLinks) {
  if (size > kLargestInPlace) return Failed(EFBIG);
  // Two writes in place of one file at once would each put back what the
  // other wrote: within the process they take turns.
  static std::mutex inPlace;
  const std::lock_guard<std::mutex> hold(inPlace);
  OpenRequest request = {GENERIC_READ | GENERIC_WRITE};
  request.share = FILE_SHARE_READ;
  request.options = FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
  HANDLE opened = nullptr;
  const LONG status = OpenAt(folder, name, request, &opened);
  if (status < 0) return Failed(ErrnoOfStatus(status));
  const Handle file = Adopt(opened);
  HandleKind kind;
  BY_HANDLE_FILE_INFORMATION info;
  if (KindOfHandle(opened, folder, name, &kind) < 0 ||
      GetFileInformationByHandle(opened, &info) == FALSE) {
    return Failed(EIO);
  }
  if (kind.link) return refuseLinks ? WriteOutcome{WriteResult::kLink, 0} : Failed(ELOOP);
  if (GetFileType(opened) != FILE_TYPE_DISK) return {WriteResult::kNotRegular, 0};
  if (refuseLinks && info.nNumberOfLinks > 1) return {WriteResult::kHardLinked, 0};
  const uint64_t oldSize = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // Not only what the new bytes cover: a file cut to a shorter length loses
  // its tail, which a failure after the cut must put back too.
  const size_t kept = oldSize < kLargestInPlace ? static_cast<size_t>(oldSize) : kLargestInPlace;
  uint8_t saved[kLargestInPlace];
  if (!ReadExactly(opened, saved, kept)) {
    const DWORD error = GetLastError();
    SecureWipe(saved, kept);
    return Failed(ErrnoOf(error));
  }
  const bool written = Seek(opened, 0) && WriteAll(opened, data, size) &&
                       FlushFileBuffers(opened) != FALSE &&
                       (oldSize <= size || (SetLength(opened, size) && FlushFileBuffers(opened)));
  const DWORD error = GetLastError();
  if (!written) {
    // Back to the old bytes and the old length.
    (void)(Seek(opened, 0) && WriteAll(opened, saved, kept) && SetLength(opened, oldSize) &&
           FlushFileBuffers(opened));
  }
  SecureWipe(saved, kept);
  return written ? kWritten : Failed(ErrnoOf(error));
}

// Whether someone else holds |name| in |folder| open: that keeps it from
// being replaced, even when the holder shares its deletion (as scanners
// open files), so an opening that shares nothing tells it.
bool IsHeld(HANDLE folder, const std::wstring& name) {
  OpenRequest request = {DELETE};
  request.share = 0;
  request.options = FILE_OPEN_REPARSE_POINT;
  request.retry = false;
  HANDLE opened = nullptr;
  const LONG status = OpenAt(folder, name, request, &opened);
  if (status >= 0) CloseHandle(opened);
  return status == kStatusSharingViolation;
}

// Drops the staged file: removed as its handle closes.
void Abandon(Handle* file) {
  (void)DeleteWhenClosed(Native(*file));
  file->Reset();
}

// Everything of a write up to the naming: the checks, then the hidden
// temporary with its bytes and times, flushed. When the write ends here
// (refused, failed, or done in place or to a device), the result holds no
// handle and tells the outcome.
StagedFile Prepare(const Handle& folderHandle, const char* name, const uint8_t* data, size_t size,
                   WriteRules rules) {
  StagedFile staged;
  auto ended = [&staged](WriteOutcome outcome) {
    staged.outcome = outcome;
    return std::move(staged);
  };
  const HANDLE folder = Native(folderHandle);
  std::wstring wide;
  if (!Utf16Of(name, &wide) || wide.empty()) return ended(Failed(EILSEQ));
  if (IsDeviceName(wide)) {
    if (!rules.devices) return ended({WriteResult::kNotRegular, 0});
    return ended(WriteDevice(wide, data, size));
  }
  // Without leave to replace, nothing is looked at first: the naming finds
  // a destination that exists, and that also covers one that appears
  // meanwhile. With it, what stands there decides.
  Found found;
  if (rules.replace) {
    int error = 0;
    if (!Look(folder, wide, &found, &error)) return ended(Failed(error));
    if (found.link && rules.refuseLinks) return ended({WriteResult::kLink, 0});
    if (found.folder && !found.link) return ended({WriteResult::kFolder, 0});
    // A destination that we may not write stays as it is, though its folder
    // would let us put another file in its place.
    if (found.readOnly && !found.link) return ended(Failed(EACCES));
  }
  staged.replacing = found.exists;

  OwnerOnly security;
  if (rules.ownerOnly && !security.Make()) return ended(Failed(ErrnoOf(GetLastError())));
  OpenRequest request = {GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES};
  request.share = FILE_SHARE_READ;  // never FILE_SHARE_DELETE: see RemoveLeftoverTemporaries
  request.disposition = FILE_CREATE;
  request.options = FILE_NON_DIRECTORY_FILE;
  request.attributes = kTemporaryMark;
  request.security = rules.ownerOnly ? security.descriptor() : nullptr;
  HANDLE opened = nullptr;
  LONG status = kStatusNameCollision;
  for (int attempt = 0; attempt < 100 && status == kStatusNameCollision; ++attempt) {
    status = OpenAt(folder, TemporaryName(), request, &opened);
  }
  if (status < 0) {
    const int error = ErrnoOfStatus(status);
    if (status == kStatusAccessDenied) {
      // A folder that takes no new file: an existing regular destination
      // may still be written where it stands.
      if (!rules.replace) {
        int lookError = 0;
        if (Look(folder, wide, &found, &lookError) && found.exists) {
          return ended(Taken(folder, wide, rules));
        }
      } else if (found.exists && !found.link && !found.folder) {
        if (!rules.inPlace) return ended(Failed(error));
        return ended(WriteInPlace(folder, wide, data, size, rules.refuseLinks));
      }
    }
    return ended(Failed(error));
  }
  staged.file = Adopt(opened);
  FILE_BASIC_INFO basic = {};  // zeros: left as they are
  if (rules.times != nullptr) {
    basic.LastAccessTime = FileTimeOf(rules.times[0]);
    basic.LastWriteTime = FileTimeOf(rules.times[1]);
  }
  const bool done =
      WriteAll(opened, data, size) &&
      (rules.times == nullptr ||
       SetFileInformationByHandle(opened, FileBasicInfo, &basic, sizeof basic) != FALSE) &&
      FlushFileBuffers(opened) != FALSE;
  if (!done) {
    const int error = ErrnoOf(GetLastError());
    Abandon(&staged.file);
    return ended(Failed(error));
  }
  return staged;
}

// Gives the staged file |*file|, its bytes on the disk, the name |name|,
// and closes it: a new destination without leave to replace anything, an
// existing one (|replacing|) by a rename over it.
WriteOutcome Name(Handle* file, const Handle& folderHandle, const char* name, WriteRules rules,
                  bool replacing) {
  const HANDLE folder = Native(folderHandle);
  std::wstring wide;
  if (!Utf16Of(name, &wide) || wide.empty()) {
    Abandon(file);
    return Failed(EILSEQ);
  }
  // No longer hidden nor marked: a plain new file's attributes (the archive
  // mark only), set as it takes its name. A kill between this and the
  // naming leaves a whole temporary without the mark, which stays.
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  if (SetFileInformationByHandle(Native(*file), FileBasicInfo, &basic, sizeof basic) == FALSE) {
    const int error = ErrnoOf(GetLastError());
    Abandon(file);
    return Failed(error);
  }
  if (!replacing) {
    const DWORD error = RenameInto(Native(*file), folder, wide, false);
    if (error == ERROR_SUCCESS) {
      file->Reset();
      return kWritten;
    }
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      Abandon(file);
      return Failed(ErrnoOf(error));
    }
    // The destination exists: it was there all along, or someone else made
    // it meanwhile.
    const WriteOutcome taken = Taken(folder, wide, rules);
    if (!rules.replace || taken.result != WriteResult::kExists) {
      Abandon(file);
      return taken;
    }
  }
  DWORD error = RenameInto(Native(*file), folder, wide, true);
  // A destination that someone holds open without sharing its deletion (a
  // virus scanner, an indexer) cannot be replaced, and Windows tells that
  // as access denied: waited out as a sharing violation is, then told as
  // the file being busy.
  for (const DWORD* sleep = kSharingRetrySleeps; error == ERROR_ACCESS_DENIED && *sleep != 0;
       ++sleep) {
    Sleep(*sleep);
    error = RenameInto(Native(*file), folder, wide, true);
  }
  if (error != ERROR_SUCCESS) {
    Abandon(file);
    return Failed(error == ERROR_ACCESS_DENIED && IsHeld(folder, wide) ? EBUSY : ErrnoOf(error));
  }
  file->Reset();
  return kWritten;
}

}  // namespace

bool SplitFileName(const std::string& path, std::string* folder, std::string* name) {
  const size_t cut = path.find_last_of("/\\");
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (cut == std::string::npos) {
    // "name", or "C:name": in the current folder, or in that of drive C.
    *folder = drive ? path.substr(0, 2) : ".";
    *name = path.substr(drive ? 2 : 0);
  } else {
    *name = path.substr(cut + 1);
    *folder = path.substr(0, cut);
    // The root keeps its separator: "\name", "C:\name".
    const bool root =
        folder->find_first_not_of("/\\") == std::string::npos || (drive && folder->size() == 2);
    if (root) *folder = path.substr(0, cut + 1);
  }
  return !name->empty() && *name != "." && *name != "..";
}

WriteOutcome WriteFileAt(const Handle& folder, const char* name, const uint8_t* data, size_t size,
                         WriteRules rules) {
  StagedFile staged = Prepare(folder, name, data, size, rules);
  if (!staged.file.valid()) return staged.outcome;
  return Name(&staged.file, folder, name, rules, staged.replacing);
}

StagedFile StageFileAt(const Handle& folder, const char* name, const uint8_t* data, size_t size,
                       WriteRules rules) {
  return Prepare(folder, name, data, size, rules);
}

WriteOutcome NameStagedFile(StagedFile* staged, const Handle& folder, const char* name,
                            WriteRules rules) {
  if (!staged->file.valid()) return staged->outcome;
  return Name(&staged->file, folder, name, rules, staged->replacing);
}

void RemoveLeftoverTemporaries(const Handle& folder, std::vector<std::string>* removed) {
  std::vector<Entry> entries;
  if (ListFolder(folder, &entries) != 0) return;
  for (const Entry& entry : entries) {
    std::wstring wide;
    if (entry.kind != EntryKind::kFile || !IsTemporaryName(entry.name) ||
        !Utf16Of(entry.name, &wide)) {
      continue;
    }
    // A writer holds its temporary open, sharing no delete, from its making
    // to its naming: one that opens with no sharing at all has none. Only
    // a file that carries the writer's mark is one of its temporaries.
    OpenRequest request = {DELETE | FILE_READ_ATTRIBUTES};
    request.share = 0;
    request.options = FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
    request.retry = false;
    HANDLE opened = nullptr;
    if (OpenAt(Native(folder), wide, request, &opened) < 0) continue;
    Handle leftover = Adopt(opened);
    HandleKind kind;
    FILE_BASIC_INFO basic;
    if (KindOfHandle(opened, Native(folder), wide, &kind) < 0 || kind.link || kind.folder ||
        GetFileInformationByHandleEx(opened, FileBasicInfo, &basic, sizeof basic) == FALSE ||
        (basic.FileAttributes & kTemporaryMark) != kTemporaryMark ||
        DeleteWhenClosed(opened) != ERROR_SUCCESS) {
      continue;
    }
    leftover.Reset();
    if (removed != nullptr) removed->push_back(entry.name);
  }
}

void DiscardStagedFile(StagedFile* staged) {
  if (staged->file.valid()) Abandon(&staged->file);
}

int SyncFileSystem(const Handle&) {
  return 0;  // each staged file was flushed as it was staged
}

}  // namespace platform
