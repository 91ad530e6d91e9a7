// The paths named on the command line and the standard streams, on Windows.
// A stream is a pipe (named, "\\.\pipe\NAME", or the unnamed one a shell
// redirects through) or a character device (NUL, CON, CONOUT$, COM1); a
// terminal is a console, which GetConsoleMode tells from every other
// character device (the C runtime's _isatty takes NUL for one).
//
// Paths are opened in their full form (platform/windows/paths.h), links
// followed.

#include "platform/streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>

#include "platform/read_loop.h"
#include "platform/windows/errors.h"
#include "platform/windows/paths.h"
#include "platform/windows/utf16.h"

namespace platform {

namespace {

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// The full form of the UTF-8 |path| into |*full|; false when it has none
// (not UTF-8, empty), with the errno into |*error|.
bool FullPath(const std::string& path, std::wstring* full, int* error) {
  *error = FullPathOf(path, full);
  return *error == 0;
}

// What the longest prefix of a missing path that exists is: a file, not a
// folder, before the last name makes the path one that goes through a file.
PathKind KindOfMissing(const std::wstring& full) {
  std::wstring prefix = full;
  const size_t root = RootLength(full);
  for (;;) {
    while (prefix.size() > root && prefix.back() == L'\\') prefix.pop_back();
    const size_t separator = prefix.find_last_of(L'\\');
    if (separator == std::wstring::npos || separator < root) return PathKind::kMissing;
    prefix.resize(separator);
    const DWORD attributes = GetFileAttributesW(prefix.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kMissing
                                                          : PathKind::kThroughFile;
    }
  }
}

// The path opened for |access|, links followed: a folder too (which takes
// backup semantics to open), and a named pipe waited for while all its
// instances are busy.
HANDLE OpenPath(const std::wstring& path, DWORD access, DWORD share) {
  for (;;) {
    const HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return handle;
    if (!WaitNamedPipeW(path.c_str(), NMPWAIT_WAIT_FOREVER) && GetLastError() != ERROR_PIPE_BUSY) {
      return INVALID_HANDLE_VALUE;
    }
  }
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Reads |handle| to its end into |buffer|; once it is full, one byte more
// tells a longer input, and nothing more is read. A stream's length is not
// known beforehand, so a longer one is told with no size. The end of a pipe
// is its writer closing it.
Input ReadToEnd(HANDLE handle, uint8_t* buffer, size_t capacity) {
  int error = 0;
  const auto readSome = [handle, &error](uint8_t* into, size_t count) noexcept -> long {
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<size_t>(count, 1u << 20));
    if (::ReadFile(handle, into, asked, &got, nullptr)) return static_cast<long>(got);
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    error = StreamErrnoOf(code);
    return -1;
  };
  size_t size = 0;
  switch (ReadUntilEnd(readSome, buffer, capacity, &size)) {
    case ReadStatus::kRead:
      return {InputResult::kRead, 0, size};
    case ReadStatus::kTooLarge:
      return {InputResult::kTooLarge, 0, 0};
    // The read loop gives neither kCannotOpen nor kNotRegular.
    case ReadStatus::kCannotOpen:
    case ReadStatus::kNotRegular:
    case ReadStatus::kFailed:
      break;
  }
  return {InputResult::kFailed, error != 0 ? error : EIO, size};
}

// |text| as UTF-16 to be shown, each byte that is no UTF-8 as U+FFFD.
std::wstring ShownWide(const std::string& text) {
  std::wstring wide;
  if (text.empty() || text.size() > INT_MAX) return wide;
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return wide;
  wide.resize(static_cast<size_t>(needed));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

// Writes all of |text| to the console |console|, as UTF-16.
bool WriteConsoleText(HANDLE console, const std::string& text) {
  const std::wstring wide = ShownWide(text);
  // A console takes a bounded write at a time.
  constexpr size_t kPiece = 8192;
  for (size_t at = 0; at < wide.size();) {
    DWORD wrote = 0;
    size_t count = std::min(kPiece, wide.size() - at);
    // A character of two units goes whole, in one piece.
    if (count < wide.size() - at && wide[at + count - 1] >= 0xD800 &&
        wide[at + count - 1] <= 0xDBFF) {
      --count;
    }
    if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(count), &wrote, nullptr) ||
        wrote == 0) {
      errno = StreamErrnoOf(GetLastError());
      return false;
    }
    at += wrote;
  }
  return true;
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
  std::wstring wide;
  int error = 0;
  if (!FullPath(path, &wide, &error)) {
    return error == ENOENT ? PathKind::kMissing : PathKind::kUnknown;
  }
  // Looked at by name alone: opening a named pipe would take one of its
  // instances from its server, and opening a device may act on it.
  if (IsPipePath(wide)) return PathKind::kStream;
  const HANDLE handle = OpenPath(wide, FILE_READ_ATTRIBUTES, kShareAll);
  if (handle == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_BAD_NETPATH:
      case ERROR_BAD_NET_NAME:
      case ERROR_INVALID_DRIVE:
      case ERROR_INVALID_NAME:
        return PathKind::kMissing;
      case ERROR_PATH_NOT_FOUND:
      case ERROR_DIRECTORY:
        return KindOfMissing(wide);
      case ERROR_CANT_RESOLVE_FILENAME:
        return PathKind::kLoop;
      default:
        break;
    }
    // A console, which opens only for reading or writing; or a file held by
    // another process with no sharing, say: what its name is, as long as it
    // is no link (which would be followed).
    if (IsDevicePath(wide)) return PathKind::kStream;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return PathKind::kUnknown;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kRegular;
  }
  PathKind kind = PathKind::kOther;
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
    case FILE_TYPE_PIPE:
      kind = PathKind::kStream;
      break;
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION information;
      if (!GetFileInformationByHandle(handle, &information)) {
        kind = IsDevicePath(wide) ? PathKind::kOther : PathKind::kUnknown;
      } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = PathKind::kFolder;
      } else {
        kind = PathKind::kRegular;
      }
      break;
    }
    default:
      break;
  }
  CloseHandle(handle);
  return kind;
}

bool NameExists(const std::string& path) {
  std::wstring wide;
  int error = 0;
  if (!FullPath(path, &wide, &error)) return false;
  if (IsDevicePath(wide)) return true;
  // The name itself, a link to nothing included.
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD code = GetLastError();
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
}

bool WriteText(int fd, const std::string& text) {
  FILE* const stream = fd == kStandardError ? stderr : stdout;
  const HANDLE handle = HandleOf(fd);
  if (IsConsole(handle)) {
    // After what the stream holds, so that the order stays as written.
    if (fflush(stream) != 0) return false;
    return WriteConsoleText(handle, text);
  }
  // Flushed at once: the runtime tells a broken pipe as EINVAL, so the
  // error is taken from the system's own code while it is at hand.
  _doserrno = 0;
  errno = 0;
  if (fwrite(text.data(), 1, text.size(), stream) == text.size() && fflush(stream) == 0) {
    return true;
  }
  if (_doserrno != 0) {
    errno = StreamErrnoOf(static_cast<DWORD>(_doserrno));
  } else if (errno == 0) {
    errno = EIO;
  }
  return false;
}

bool IsTerminal(int fd) {
  return IsConsole(HandleOf(fd));
}

bool CanRedrawLine(int fd) {
  return IsTerminal(fd);
}

Input ReadInput(const std::string& path, uint8_t* buffer, size_t capacity) {
  if (path.empty()) return ReadToEnd(HandleOf(kStandardInput), buffer, capacity);
  std::wstring wide;
  int error = 0;
  if (!FullPath(path, &wide, &error)) {
    return {error == ENOENT ? InputResult::kMissing : InputResult::kFailed, error, 0};
  }
  const HANDLE handle = OpenPath(wide, GENERIC_READ, kShareAll);
  if (handle == INVALID_HANDLE_VALUE) {
    error = ErrnoOf(GetLastError());
    return {error == ENOENT ? InputResult::kMissing : InputResult::kFailed, error, 0};
  }
  Input input = {InputResult::kFailed, 0, 0};
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    input = ReadToEnd(handle, buffer, capacity);
  } else if (!GetFileInformationByHandle(handle, &information)) {
    input.error = ErrnoOf(GetLastError());
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    input.result = InputResult::kFolder;
  } else {
    const uint64_t size =
        (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    input = size > capacity ? Input{InputResult::kTooLarge, 0, size}
                            : ReadToEnd(handle, buffer, capacity);
  }
  CloseHandle(handle);
  return input;
}

OutputStream::~OutputStream() {
  if (owned_) _close(fd_);
}

int OutputStream::Open(const std::string& path) {
  std::wstring wide;
  int error = 0;
  if (!FullPath(path, &wide, &error)) return error;
  const HANDLE handle = OpenPath(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return ErrnoOf(GetLastError());
  // The path was a stream when it was looked at; what it leads to once
  // opened may be a file put in its place, which writes here would
  // overwrite where it stands. Only a pipe or a character device is
  // written as a stream.
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_PIPE && type != FILE_TYPE_CHAR) {
    CloseHandle(handle);
    return EEXIST;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    error = errno;
    CloseHandle(handle);
    return error;
  }
  if (owned_) _close(fd_);
  fd_ = fd;
  owned_ = true;
  return 0;
}

bool OutputStream::IsTerminal() const {
  return platform::IsTerminal(fd_);
}

int OutputStream::Write(const uint8_t* data, size_t size) {
  const HANDLE handle = HandleOf(fd_);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  // A console takes a bounded write at a time; a pipe or a device takes
  // any, a piece of it at a time.
  const size_t piece = IsConsole(handle) ? 8192 : (1u << 20);
  while (size > 0) {
    DWORD wrote = 0;
    if (!::WriteFile(handle, data, static_cast<DWORD>(std::min(size, piece)), &wrote, nullptr)) {
      return StreamErrnoOf(GetLastError());
    }
    data += wrote;
    size -= wrote;
  }
  return 0;
}

int OutputStream::Close() {
  if (!owned_) return 0;
  owned_ = false;
  return _close(fd_) == 0 ? 0 : errno;
}

}  // namespace platform
