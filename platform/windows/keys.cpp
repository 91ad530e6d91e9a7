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
// elevated).

#include "platform/keys.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

std::optional<FileAccess> AccessOf(const char* path) noexcept {
  try {
    std::wstring wide;
    if (FullPathOf(path, &wide) != 0) return std::nullopt;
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

}  // namespace platform
