// Keys on Windows: random bytes from the system's preferred generator, a key
// file's owner and access list, and the process's environment block, which
// the library reads as UTF-16 (GetEnvironmentVariableW,
// platform/windows/settings.cpp), so that a key file's name reaches it
// whole, whatever the code page.
//
// Who may reach a key file is read from its access list
// (platform/windows/access_list.h). FileAccess::owner is the last
// sub-authority of the owner's SID, its relative identifier (1001 for a
// user of the machine), and ownedByUser tells the process's user, or the
// owner that its token gives what it makes (the Administrators group, when
// elevated). The warnings name the owner by its account name, or its SID
// string where no account can be found for it, and tell an icacls line to
// make a key file private.
//
// A key from standard input or a named pipe reaches the library through a
// named pipe of the command's own (KeyPassage): Windows has no name, as
// /dev/fd/N is, for a handle of the process's.

#include "platform/keys.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <io.h>
#include <sddl.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/read_loop.h"
#include "platform/secure_wipe.h"
#include "platform/windows/access_list.h"
#include "platform/windows/errors.h"
#include "platform/windows/paths.h"
#include "platform/windows/utf16.h"

namespace platform {

int RandomBytes(uint8_t* bytes, size_t count) noexcept {
  while (count > 0) {
    const ULONG piece = static_cast<ULONG>(std::min<size_t>(count, 1u << 20));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return EIO;
    }
    bytes += piece;
    count -= piece;
  }
  return 0;
}

namespace {

// Whether |sid| is the process's user, or the owner it gives what it makes
// (the Administrators group, for an elevated process).
bool IsProcessUser(PSID sid) noexcept {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool same = false;
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    // Either structure starts with the pointer to its SID, which follows it.
    static_assert(offsetof(TOKEN_USER, User.Sid) == 0 && offsetof(TOKEN_OWNER, Owner) == 0);
    alignas(void*) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token, kind, buffer, sizeof buffer, &size)) continue;
    PSID mine = nullptr;
    std::memcpy(&mine, buffer, sizeof mine);
    if (EqualSid(sid, mine)) {
      same = true;
      break;
    }
  }
  CloseHandle(token);
  return same;
}

// The relative identifier of |sid|: its last sub-authority.
unsigned long RelativeIdOf(PSID sid) noexcept {
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  return count == 0 ? 0 : *GetSidSubAuthority(sid, count - 1u);
}

// The SID string of |sid| ("S-1-5-21-...-1001"); "" when it cannot be made.
std::string SidStringOf(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  const std::string sidString = Utf8Of(text);
  LocalFree(text);
  return sidString;
}

// The account name of |sid|, as "DOMAIN\name" (or "name" for an account of
// no domain); "" when no account can be found for it.
std::string AccountNameOf(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = sizeof name / sizeof name[0];
  DWORD domainSize = sizeof domain / sizeof domain[0];
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return {};
  const std::wstring account =
      domainSize > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
  return Utf8Of(account);
}

// How icacls is told the process's user: its account name, quoted where it
// holds a space, else "*" and its SID string; "%USERNAME%" when the token
// tells neither.
std::string ProcessUserForIcacls() {
  HANDLE token = nullptr;
  std::string user;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    alignas(void*) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
      PSID sid = nullptr;
      std::memcpy(&sid, buffer, sizeof sid);
      user = AccountNameOf(sid);
      if (user.find(' ') != std::string::npos) user = '"' + user + '"';
      if (user.empty()) {
        const std::string sidString = SidStringOf(sid);
        if (!sidString.empty()) user = "*" + sidString;
      }
    }
    CloseHandle(token);
  }
  return user.empty() ? "%USERNAME%" : user;
}

}  // namespace

std::optional<FileAccess> AccessOf(const char* path) noexcept {
  try {
    std::wstring wide;
    if (FullPathOf(path, &wide) != 0) return std::nullopt;
    // A pipe is told by its name: opening it would connect to its server,
    // and take the instance that is to give the key. Who may reach it is
    // its server's to say; the command reads it once, and keeps no file.
    if (IsPipePath(wide)) {
      FileAccess pipe = {};
      pipe.mode = 0600;
      pipe.ownedByUser = true;
      pipe.pipe = true;
      return pipe;
    }
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Links followed: the file they point at is opened.
    HANDLE file = CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool secured = file != INVALID_HANDLE_VALUE;
    // A file whose access list the user may not even read is no file of his.
    if (!secured && GetLastError() == ERROR_ACCESS_DENIED) {
      file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    FileAccess access = {};
    BY_HANDLE_FILE_INFORMATION information;
    const bool onDisk = GetFileType(file) == FILE_TYPE_DISK;
    if (onDisk && GetFileInformationByHandle(file, &information)) {
      access.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
      access.mode = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0400 : 0600;
    } else {
      access.mode = 0600;
    }
    PSID owner = nullptr;
    ACL* acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (secured && GetSecurityInfo(file, SE_FILE_OBJECT,
                                   OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                   nullptr, &acl, nullptr, &descriptor) == ERROR_SUCCESS) {
      if (owner != nullptr) {
        access.ownedByUser = IsProcessUser(owner);
        access.owner = RelativeIdOf(owner);
        access.ownerName = AccountNameOf(owner);
        if (access.ownerName.empty()) access.ownerName = SidStringOf(owner);
      }
      TellReach(acl, &access);
      LocalFree(descriptor);
    }
    CloseHandle(file);
    return access;
  } catch (...) {
    return std::nullopt;  // no memory for the path
  }
}

std::string AccessWords(const FileAccess&) {
  // Who may reach the file is told in POSIX's terms before this; where it
  // comes from is the access list, not the read-only attribute.
  return "by its access list";
}

// Removes the inherited entries, grants the user alone full control in place
// of every entry of his, and removes the groups that take in every user:
// Everyone, Users and Authenticated Users, by their SIDs, which every
// language of Windows knows.
std::string PrivateAdvice(const std::string* name) {
  const std::string change = " /inheritance:r /grant:r " + ProcessUserForIcacls() +
                             ":F /remove *S-1-1-0 *S-1-5-32-545 *S-1-5-11";
  if (name == nullptr) return "icacls on it with" + change;
  return "icacls " + *name + change;
}

std::string OwnerWords(const FileAccess& access) {
  if (!access.ownerName.empty()) return access.ownerName;
  return "relative id " + std::to_string(access.owner);
}

const char* PrivateFileWords() noexcept {
  return "whose access list names you alone";
}

// The file writer gives a new key file an access list that names the user
// alone (platform/windows/file_writer.cpp).
const char* NewKeyFileWords() noexcept {
  return "its access list naming you alone";
}

int SetEnvironment(const char* name, const char* value) noexcept {
  try {
    std::wstring wideName;
    std::wstring wideValue;
    if (!Utf16Of(name, &wideName) || (value != nullptr && !Utf16Of(value, &wideValue))) {
      return EILSEQ;
    }
    // The process's block, which the library reads as it loads.
    if (!SetEnvironmentVariableW(wideName.c_str(),
                                 value != nullptr ? wideValue.c_str() : nullptr) &&
        !(value == nullptr && GetLastError() == ERROR_ENVVAR_NOT_FOUND)) {
      return ErrnoOf(GetLastError());
    }
    // And the C runtime's copy of it, which getenv reads, so that the two
    // agree.
    const std::wstring setting = wideName + L"=" + wideValue;
    return _wputenv(setting.c_str()) == 0 ? 0 : errno;
  } catch (...) {
    return ENOMEM;
  }
}

namespace {

// Opens the pipe |path| (a full path) for reading, waiting while another
// client holds its one instance, as a reader of a POSIX pipe waits for its
// writer.
HANDLE OpenPipe(const std::wstring& path) noexcept {
  for (;;) {
    const HANDLE pipe =
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return pipe;
    if (!WaitNamedPipeW(path.c_str(), NMPWAIT_WAIT_FOREVER) && GetLastError() != ERROR_PIPE_BUSY) {
      return INVALID_HANDLE_VALUE;
    }
  }
}

// Reads |handle| to its end into |buffer|, as a pipe ends: its writer
// closing it or disconnecting.
ReadStatus ReadHandle(HANDLE handle, char* buffer, size_t capacity, size_t* size,
                      int* error) noexcept {
  const auto readSome = [handle, error](uint8_t* into, size_t count) noexcept -> long {
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<size_t>(count, 1u << 20));
    if (::ReadFile(handle, into, asked, &got, nullptr)) return static_cast<long>(got);
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_HANDLE_EOF) {
      return 0;
    }
    *error = StreamErrnoOf(code);
    return -1;
  };
  const ReadStatus status =
      ReadUntilEnd(readSome, reinterpret_cast<uint8_t*>(buffer), capacity, size);
  if (status == ReadStatus::kFailed && *error == 0) *error = EIO;
  return status;
}

}  // namespace

ReadStatus ReadPipedKey(const char* path, char* buffer, size_t capacity, size_t* size,
                        int* error) noexcept {
  *size = 0;
  *error = 0;
  if (path == nullptr) {
    // The runtime's descriptor 0, as every read of standard input takes it:
    // the stand-in for a closed one too (platform/windows/process.cpp).
    const auto input = reinterpret_cast<HANDLE>(_get_osfhandle(0));
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
      *error = EBADF;
      return ReadStatus::kCannotOpen;
    }
    switch (GetFileType(input)) {
      case FILE_TYPE_PIPE:
      case FILE_TYPE_DISK:  // a file redirected: read from where it stands, as on POSIX
        break;
      case FILE_TYPE_CHAR:
        // A console, where a key would show as it is typed. Another device
        // (NUL, the write-only stand-in) is read as POSIX reads one.
        if (GetConsoleMode(input, &mode)) return ReadStatus::kNotRegular;
        break;
      default:
        *error = EBADF;
        return ReadStatus::kCannotOpen;
    }
    return ReadHandle(input, buffer, capacity, size, error);
  }
  std::wstring wide;
  try {
    if (const int failed = FullPathOf(path, &wide)) {
      *error = failed;
      return ReadStatus::kCannotOpen;
    }
  } catch (...) {
    *error = ENOMEM;
    return ReadStatus::kCannotOpen;
  }
  // Only a pipe told by its name is opened: a pipe is connected to, not
  // looked at.
  if (!IsPipePath(wide)) return ReadStatus::kNotRegular;
  const HANDLE pipe = OpenPipe(wide);
  if (pipe == INVALID_HANDLE_VALUE) {
    *error = ErrnoOf(GetLastError());
    return ReadStatus::kCannotOpen;
  }
  const ReadStatus status = GetFileType(pipe) == FILE_TYPE_PIPE
                                ? ReadHandle(pipe, buffer, capacity, size, error)
                                : ReadStatus::kNotRegular;
  CloseHandle(pipe);
  return status;
}

// The bytes, the pipe and its serving thread. The thread needs nothing
// that waits on the loader's lock from the moment it runs until its write
// is read: the library reads the pipe as it loads, holding that lock, and
// a thread that only then began would wait for the lock before its first
// instruction (its start notifies the loaded libraries), and the library
// for its bytes, forever.
struct KeyPassage::Server {
  static constexpr size_t kCapacity = 4096;  // a key file's longest

  std::wstring name;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE running = nullptr;  // set by the thread once it runs
  HANDLE thread = nullptr;
  DWORD size = 0;
  char bytes[kCapacity];

  ~Server() {
    SecureWipe(bytes, sizeof bytes);
    if (thread != nullptr) CloseHandle(thread);
    if (running != nullptr) CloseHandle(running);
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  }

  // Waits for the one reader, writes it the bytes, waits for it to have
  // read them all (FlushFileBuffers), and ends the pipe, the bytes wiped.
  static DWORD WINAPI Serve(void* argument) {
    auto* server = static_cast<Server*>(argument);
    SetEvent(server->running);
    // A reader that came before the wait is connected already; one that
    // came and went has nothing to be given (ERROR_NO_DATA).
    if (ConnectNamedPipe(server->pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      for (DWORD done = 0; done < server->size;) {
        DWORD wrote = 0;
        if (!::WriteFile(server->pipe, server->bytes + done, server->size - done, &wrote,
                         nullptr) ||
            wrote == 0) {
          break;  // the reader went away
        }
        done += wrote;
      }
      FlushFileBuffers(server->pipe);
      DisconnectNamedPipe(server->pipe);
    }
    SecureWipe(server->bytes, sizeof server->bytes);
    CloseHandle(server->pipe);
    server->pipe = INVALID_HANDLE_VALUE;
    return 0;
  }
};

KeyPassage::~KeyPassage() {
  if (server_ == nullptr) return;
  if (WaitForSingleObject(server_->thread, 0) == WAIT_TIMEOUT) {
    // No reader came (the library did not load, or took its key from
    // elsewhere): the thread waits for one. A reader of our own, gone at
    // once, lets it end; it takes nothing. When the library is still being
    // served, the pipe is busy and this opens nothing.
    const HANDLE reader =
        CreateFileW(server_->name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  }
  WaitForSingleObject(server_->thread, INFINITE);
  delete server_;
}

int KeyPassage::Open(const char* bytes, size_t size) noexcept {
  if (size > Server::kCapacity) return EINVAL;
  try {
    // Unique, so that no one else's pipe can take the name first (the
    // first instance is ours, or the pipe is not made); not secret, since
    // only the user may open it, and only once.
    uint8_t random[8];
    if (const int error = RandomBytes(random, sizeof random)) return error;
    static const char kDigits[] = "0123456789abcdef";
    std::string name = "\\\\.\\pipe\\encryption-key-" + std::to_string(GetCurrentProcessId()) + "-";
    for (const uint8_t byte : random) {
      name += kDigits[byte >> 4];
      name += kDigits[byte & 15];
    }
    std::wstring wide;
    if (!Utf16Of(name, &wide)) return EILSEQ;
    OwnerOnly security;
    if (!security.Make()) return ErrnoOf(GetLastError());
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.descriptor(), FALSE};

    auto* server = new Server;
    server->name = std::move(wide);
    server->pipe = CreateNamedPipeW(
        server->name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        static_cast<DWORD>(Server::kCapacity), 0, 0, &attributes);
    if (server->pipe == INVALID_HANDLE_VALUE) {
      const int error = ErrnoOf(GetLastError());
      delete server;
      return error;
    }
    std::memcpy(server->bytes, bytes, size);
    server->size = static_cast<DWORD>(size);
    server->running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (server->running != nullptr) {
      server->thread = CreateThread(nullptr, 0, &Server::Serve, server, 0, nullptr);
    }
    if (server->thread == nullptr) {
      const int error = ErrnoOf(GetLastError());
      delete server;
      return error;
    }
    // Running, its start's notifications done, before the library loads.
    WaitForSingleObject(server->running, INFINITE);
    name_ = std::move(name);
    server_ = server;
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

}  // namespace platform
