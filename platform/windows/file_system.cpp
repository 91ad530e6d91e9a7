// Files on Windows: the shell's existence test, and the C runtime's wide-path
// binary streams and files.

#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <shlwapi.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/windows/native_path.h"

namespace platform {

namespace {

std::wstring Folder(const std::wstring& name) {
  // After the last separator, or after the drive of a drive-relative name
  // such as D:out.sealed, so that the new file lands on the same volume.
  const size_t slash = name.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? std::wstring() : name.substr(0, slash + 1);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int written = _write(fd, data, chunk);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool WriteInPlace(const std::wstring& name, const uint8_t* data, size_t size) {
  FILE* file = _wfopen(name.c_str(), L"wb");
  if (file == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

bool PathExists(const WideString& path) {
  std::wstring name;
  return ToNativePath(path, &name) && PathFileExistsW(name.c_str()) != FALSE;
}

ReadStatus ReadFile(const WideString& path, uint8_t* buffer, size_t capacity, size_t* size) {
  std::wstring name;
  if (!ToNativePath(path, &name)) return ReadStatus::kCannotOpen;
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ReadStatus::kCannotOpen;
  }
  FILE* file = _wfopen(name.c_str(), L"rb");
  if (file == nullptr) return ReadStatus::kCannotOpen;
  // Files on a disk only: a device (NUL, a port) or a pipe is refused, not
  // read or waited on.
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
    std::fclose(file);
    return ReadStatus::kCannotOpen;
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
  const DWORD attributes = GetFileAttributesW(name.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;

  // A new file beside the destination, complete and on the disk before it
  // takes the destination's place.
  static std::atomic<unsigned> serial{0};
  std::wstring temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = Folder(name) + L".encryption-" + std::to_wstring(_getpid()) + L"-" +
                std::to_wstring(serial.fetch_add(1)) + L".tmp";
    fd =
        _wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // A folder that takes no new file, holding a file that may be written.
    if (exists && errno == EACCES) return WriteInPlace(name, data, size);
    return false;
  }
  bool done = WriteAll(fd, data, size) && _commit(fd) == 0;
  done = _close(fd) == 0 && done;
  done = done && MoveFileExW(temporary.c_str(), name.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  if (!done) _wunlink(temporary.c_str());
  return done;
}

}  // namespace platform
