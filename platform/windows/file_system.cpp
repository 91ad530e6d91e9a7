// Files on Windows: the shell's existence test, the C runtime's wide-path
// binary streams for reading, and the system's own file handles for writing.
//
// WriteFile keeps the rule of platform/file_system.h so: the new file is
// created beside the destination under a fresh hidden name (CREATE_NEW),
// written, given a plain file's attributes, flushed, closed, and renamed over
// the destination by MoveFileExW with MOVEFILE_WRITE_THROUGH. When the folder
// refuses the new file (ERROR_ACCESS_DENIED) and the destination exists, it
// is opened for reading and writing with others let only read, the old bytes
// that the new ones cover are read, the new ones written from offset 0 and
// the length set last, and on a failure the old bytes and length go back.
// Pipes, mailslots and devices are told by their names before anything
// opens them, and read-only files by their attribute.

#include "platform/file_system.h"

#include <io.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/secure_wipe.h"
#include "platform/temporary_name.h"
#include "platform/windows/file_position.h"
#include "platform/windows/names.h"
#include "platform/windows/native_path.h"
#include "platform/writer_shared.h"

namespace platform {

namespace {

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The next component of |rest| (up to a separator), which it then drops.
std::wstring_view TakeComponent(std::wstring_view* rest) {
  size_t end = 0;
  while (end < rest->size() && !IsSeparator((*rest)[end])) ++end;
  const std::wstring_view component = rest->substr(0, end);
  rest->remove_prefix(end < rest->size() ? end + 1 : end);
  return component;
}

// Whether |name| can name a file on a disk, judged by the name alone, before
// anything is opened: a pipe, a mailslot or a device is never opened, since
// opening a pipe connects to its server and a device may wait for its
// hardware. The device namespace (\\.\ and \\?\) holds files only beneath a
// drive (\\?\C:\...), a share (\\?\UNC\server\share\...) or a volume
// (\\?\Volume{...}\...); a share named pipe or mailslot is a remote pipe or
// mailslot; a last component that is a device name is that device.
bool NamesFileOnDisk(const std::wstring& name) {
  std::wstring_view rest(name);
  bool share = false;
  if (rest.size() >= 4 && IsSeparator(rest[0]) &&
      ((IsSeparator(rest[1]) && (rest[2] == L'.' || rest[2] == L'?')) ||
       (rest[1] == L'?' && rest[2] == L'?')) &&
      IsSeparator(rest[3])) {
    rest.remove_prefix(4);
    const std::wstring_view root = TakeComponent(&rest);
    if (SameLetters(root, L"UNC")) {
      share = true;
    } else if (!(root.size() == 2 && root[1] == L':') &&
               !SameLetters(root.substr(0, root.size() < 7 ? root.size() : 7), L"VOLUME{")) {
      return false;
    }
    if (!share && rest.empty()) return false;  // the drive or the volume itself
  } else if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    rest.remove_prefix(2);
    share = true;
  }
  if (share) {
    TakeComponent(&rest);  // the server
    const std::wstring_view shared = TakeComponent(&rest);
    if (SameLetters(shared, L"PIPE") || SameLetters(shared, L"MAILSLOT")) return false;
  }
  size_t last = rest.size();
  while (last > 0 && !IsSeparator(rest[last - 1])) --last;
  std::wstring_view component = rest.substr(last);
  if (component.size() >= 2 && component[1] == L':') component.remove_prefix(2);  // D:NUL
  return !IsDeviceName(component);
}

std::wstring Folder(const std::wstring& name) {
  // After the last separator, or after the drive of a drive-relative name
  // such as D:out.sealed, so that the new file lands on the same volume.
  const size_t slash = name.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? std::wstring() : name.substr(0, slash + 1);
}

// All |size| bytes from the file's position on, through short writes.
bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (::WriteFile(file, data, chunk, &written, nullptr) == FALSE || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool ReadExactly(HANDLE file, uint8_t* buffer, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (::ReadFile(file, buffer, chunk, &got, nullptr) == FALSE || got == 0) return false;
    buffer += got;
    size -= got;
  }
  return true;
}

// Overwrites the existing file at |name| without emptying it first: the
// bytes it overwrites are read beforehand, the new bytes go from offset 0,
// and the length is set last. When a write or the new length fails, the old
// bytes and the old length are put back, so the file holds its old bytes or
// its new ones; only a crash or a power loss part way, or a disk that takes
// neither, can leave it partly written.
bool WriteInPlace(const std::wstring& name, const uint8_t* data, size_t size) {
  if (size > kLargestInPlace) return false;
  // Others may read meanwhile, not write: what is put back must be what was
  // there.
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint8_t saved[kLargestInPlace];
  size_t kept = 0;
  bool done = false;
  LARGE_INTEGER length;
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &length) != FALSE) {
    const uint64_t old = static_cast<uint64_t>(length.QuadPart);
    kept = old < size ? static_cast<size_t>(old) : size;
    if (ReadExactly(file, saved, kept)) {
      done = Seek(file, 0) && WriteAll(file, data, size) && SetLength(file, size);
      if (!done) {
        if (Seek(file, 0) && WriteAll(file, saved, kept) && SetLength(file, old)) {
          FlushFileBuffers(file);
        }
      } else {
        done = FlushFileBuffers(file) != FALSE;
      }
    }
  }
  SecureWipe(saved, kept);
  CloseHandle(file);
  return done;
}

}  // namespace

bool PathExists(const WideString& path) {
  std::wstring name;
  return ToNativePath(path, &name) && PathFileExistsW(name.c_str()) != FALSE;
}

ReadStatus ReadFile(const WideString& path, uint8_t* buffer, size_t capacity, size_t* size) {
  std::wstring name;
  if (!ToNativePath(path, &name)) return ReadStatus::kCannotOpen;
  if (!NamesFileOnDisk(name)) return ReadStatus::kNotRegular;  // a pipe or a device
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ReadStatus::kCannotOpen;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ReadStatus::kNotRegular;
  FILE* file = _wfopen(name.c_str(), L"rb");
  if (file == nullptr) return ReadStatus::kCannotOpen;
  // Files on a disk only: whatever else a name led to (a link to a device, a
  // pipe) is refused, not read or waited on.
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
    std::fclose(file);
    return ReadStatus::kNotRegular;
  }
  ReadStatus status = ReadStatus::kRead;
  *size = std::fread(buffer, 1, capacity, file);
  if (std::ferror(file) != 0) {
    status = ReadStatus::kFailed;
  } else if (*size == capacity && std::fgetc(file) != EOF) {
    status = ReadStatus::kTooLarge;
  } else if (std::ferror(file) != 0) {
    status = ReadStatus::kFailed;
  }
  std::fclose(file);
  return status;
}

bool WriteFile(const WideString& path, const uint8_t* data, size_t size) {
  std::wstring name;
  if (!ToNativePath(path, &name)) return false;
  if (name.back() == L'\\' || name.back() == L'/') return false;  // names a folder
  if (!NamesFileOnDisk(name)) return false;                       // a pipe or a device
  const DWORD attributes = GetFileAttributesW(name.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;

  // A new file beside the destination, complete and on the disk before it
  // takes the destination's place. It stays a named file while it is
  // written: Windows documents no way to keep a file that was marked for
  // deletion, so one that a killed process leaves is removed by nobody. It
  // is hidden until just before the rename, so as not to show in a listing.
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    const std::string fresh = NewTemporaryName(GetCurrentProcessId());
    temporary = Folder(name) + std::wstring(fresh.begin(), fresh.end());  // ASCII
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
        error != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    // A folder that takes no new file, holding a file that may be written.
    if (exists && error == ERROR_ACCESS_DENIED) return WriteInPlace(name, data, size);
    return false;
  }
  // The attributes of a plain new file (the archive mark only), set before
  // the flush so that they are on the disk with the bytes.
  FILE_BASIC_INFO basic = {};  // zero times: kept as they are
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  bool done = WriteAll(file, data, size) &&
              SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE &&
              FlushFileBuffers(file) != FALSE;
  done = CloseHandle(file) != FALSE && done;
  done = done && MoveFileExW(temporary.c_str(), name.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  if (!done) DeleteFileW(temporary.c_str());
  return done;
}

}  // namespace platform
