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

#include "platform/keys.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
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

// Windows has no name that gives a file's bytes from a handle of the
// process's own, as /dev/fd/N does: a key from standard input or a pipe is
// refused there, and the library reads key files alone.
ReadStatus ReadPipedKey(const char*, char*, size_t, size_t* size, int* error) noexcept {
  *size = 0;
  *error = ENOSYS;
  return ReadStatus::kCannotOpen;
}

bool KeyPassageAvailable() noexcept {
  return false;
}

KeyPassage::~KeyPassage() = default;

int KeyPassage::Open(const char*, size_t) noexcept {
  return ENOSYS;
}

}  // namespace platform
