// The environment and the key file on Windows, through the C runtime's
// unbuffered file calls (a pipe's, through the system's), so that no copy
// of the key is left in a stream's buffer. A key file may be a pipe, as
// the encryption command hands a key over, waited on for a bounded time. Settings are UTF-8, as
// every text of the platform headers is: a key file's name reaches the library as its UTF-16 self,
// whatever the code page, and the command, which reads the key file to check it, opens the same
// file.

#include "platform/settings.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/read_loop.h"
#include "platform/secure_wipe.h"

namespace platform {

namespace {

// How long a pipe is waited on for its bytes and its end, all told. The
// encryption command's own pipe is served by a thread that writes as soon
// as the library opens it; a pipe that a user names, whose server may
// never write, must not hang the program that loads the library.
constexpr ULONGLONG kPipeWaitMilliseconds = 10000;

// Reads the pipe |handle| to its end (its server closing or disconnecting
// it) into |buffer|, waiting for its bytes no longer than the bound above:
// then it fails with EAGAIN, as a pipe with nothing in it does on POSIX
// systems. A read is made only of bytes that the pipe holds already, so
// that none waits; in between, the pipe is looked at every millisecond.
ReadStatus ReadPipe(HANDLE handle, uint8_t* buffer, size_t capacity, size_t* size) noexcept {
  const ULONGLONG deadline = GetTickCount64() + kPipeWaitMilliseconds;
  const auto ended = [](DWORD code) {
    return code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED;
  };
  const auto readSome = [&](uint8_t* into, size_t count) noexcept -> long {
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
        if (ended(GetLastError())) return 0;
        errno = EIO;
        return -1;
      }
      if (available > 0) {
        DWORD got = 0;
        const DWORD asked = count < available ? static_cast<DWORD>(count) : available;
        if (::ReadFile(handle, into, asked, &got, nullptr)) return static_cast<long>(got);
        if (ended(GetLastError())) return 0;
        errno = EIO;
        return -1;
      }
      if (GetTickCount64() >= deadline) {
        errno = EAGAIN;
        return -1;
      }
      Sleep(1);
    }
  };
  return ReadUntilEnd(readSome, buffer, capacity, size);
}

}  // namespace

// The process's own environment block, as it is now: a host program may set
// the key there (SetEnvironmentVariable) just before it loads the library,
// which the C runtime's copy of the environment would not show.
long ReadEnvironment(const char* name, char* buffer, size_t capacity) noexcept {
  // The names are ASCII; the value may be a key, so its UTF-16 copy stays
  // on the stack and is wiped.
  wchar_t wideName[64];
  size_t n = 0;
  for (; name[n] != '\0' && n + 1 < sizeof wideName / sizeof wideName[0]; ++n) {
    wideName[n] = static_cast<unsigned char>(name[n]);
  }
  wideName[n] = L'\0';
  wchar_t wide[4096];
  SetLastError(ERROR_SUCCESS);
  const DWORD units = GetEnvironmentVariableW(wideName, wide, sizeof wide / sizeof wide[0]);
  long result;
  if (units == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    result = kNotSet;
  } else if (units >= sizeof wide / sizeof wide[0]) {
    result = kTooLong;
  } else if (units == 0) {
    buffer[0] = '\0';
    result = 0;
  } else {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), buffer,
                                          static_cast<int>(capacity - 1), nullptr, nullptr);
    if (bytes <= 0) {
      result = kTooLong;  // the only way a conversion to UTF-8 fails here: no room
    } else {
      buffer[bytes] = '\0';
      result = bytes;
    }
  }
  SecureWipe(wide, sizeof wide);
  return result;
}

ReadStatus ReadSmallFile(const char* path, char* buffer, size_t capacity, size_t* size,
                         int* error) noexcept {
  *size = 0;
  *error = 0;
  int fd = -1;
  std::wstring wide;
  try {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) {
      *error = EILSEQ;  // no file has a name that is not UTF-8
      return ReadStatus::kCannotOpen;
    }
    wide.resize(static_cast<size_t>(units));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units);
  } catch (...) {
    *error = ENOMEM;
    return ReadStatus::kCannotOpen;
  }
  fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    *error = errno;
    // Windows opens no folder as a file, and says only "access denied".
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (*error == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *error = 0;
      return ReadStatus::kNotRegular;
    }
    return ReadStatus::kCannotOpen;
  }
  const auto readSome = [fd](uint8_t* into, size_t count) noexcept {
    return _read(fd, into, static_cast<unsigned>(count));
  };
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  ReadStatus result = ReadStatus::kRead;
  struct _stat status;
  if (GetFileType(handle) == FILE_TYPE_PIPE) {
    result = ReadPipe(handle, reinterpret_cast<uint8_t*>(buffer), capacity, size);
    if (result == ReadStatus::kFailed) *error = errno;
  } else if (_fstat(fd, &status) != 0) {
    *error = errno;
    result = ReadStatus::kCannotOpen;
  } else if ((status.st_mode & _S_IFREG) == 0) {
    result = ReadStatus::kNotRegular;
  } else {
    result = ReadUntilEnd(readSome, reinterpret_cast<uint8_t*>(buffer), capacity, size);
    if (result == ReadStatus::kFailed) *error = errno;
  }
  _close(fd);
  return result;
}

}  // namespace platform
