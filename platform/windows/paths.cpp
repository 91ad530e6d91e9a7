#include "platform/windows/paths.h"

#include <errno.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string_view>
#include <vector>

#include "platform/windows/errors.h"
#include "platform/windows/utf16.h"

namespace platform {

namespace {

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongShare[] = L"\\\\?\\UNC\\";
constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";

// Whether |full|, in the long or the device namespace's form ("\\?\",
// "\\.\": the same four characters), names a file on a drive, a share or
// a volume ("\\?\C:\a", "\\.\C:\a", "\\?\UNC\server\share",
// "\\?\Volume{...}\a") rather than a device or a pipe ("\\?\pipe\x",
// "\\?\NUL", "\\.\C:", the volume itself). A server's shares named
// PIPE and MAILSLOT are its pipes and mailslots, not folders.
bool NamesFile(const std::wstring& full) {
  const size_t start = wcslen(kLongPrefix);
  const size_t end = full.find(L'\\', start);
  if (end == std::wstring::npos) return false;
  const std::wstring_view root = std::wstring_view(full).substr(start, end - start);
  const bool drive = root.size() == 2 && root[1] == L':' &&
                     ((root[0] >= L'A' && root[0] <= L'Z') || (root[0] >= L'a' && root[0] <= L'z'));
  const bool volume = root.size() > 7 && _wcsnicmp(root.data(), L"Volume{", 7) == 0;
  if (root.size() == 3 && _wcsnicmp(root.data(), L"UNC", 3) == 0) {
    const size_t server = full.find(L'\\', end + 1);
    if (server == std::wstring::npos) return true;
    const size_t shareEnd = std::min(full.find(L'\\', server + 1), full.size());
    const std::wstring_view share =
        std::wstring_view(full).substr(server + 1, shareEnd - server - 1);
    const auto named = [share](const wchar_t* what) {
      return share.size() == wcslen(what) && _wcsnicmp(share.data(), what, share.size()) == 0;
    };
    return !named(L"PIPE") && !named(L"MAILSLOT");
  }
  return drive || volume;
}

// |full| in the "\\?\" form when it names a file, in the "\\.\" form when
// it names a device, which IsDevicePath then tells by its prefix.
std::wstring Settled(const std::wstring& full) {
  const std::wstring rest = full.substr(wcslen(kLongPrefix));
  return (NamesFile(full) ? kLongPrefix : kDevicePrefix) + rest;
}

}  // namespace

int FullPathOf(const std::string& path, std::wstring* full) {
  std::wstring wide;
  if (!Utf16Of(path, &wide)) return EILSEQ;
  return FullPathOf(wide, full);
}

int FullPathOf(const std::wstring& path, std::wstring* full) {
  if (path.empty()) return ENOENT;
  if (path.starts_with(kLongPrefix)) {
    *full = Settled(path);  // as it is, but for a device's prefix
    return 0;
  }
  if (path.starts_with(kDevicePrefix) && !NamesFile(path)) {
    *full = path;
    return 0;
  }
  // GetFullPathNameW reaches past MAX_PATH by itself; the "\\?\" prefix is
  // what lets the opening do so too.
  std::vector<wchar_t> buffer(path.size() + MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return ErrnoOf(GetLastError());
    if (length < buffer.size()) {
      const std::wstring plain(buffer.data(), length);
      if (plain.starts_with(kLongPrefix) || plain.starts_with(kDevicePrefix)) {
        // "//?/C:/a", "\\.\C:\a", or a device name: NUL, CON.
        *full = Settled(plain);
      } else if (plain.starts_with(L"\\\\")) {
        *full = Settled(kLongShare + plain.substr(2));
      } else {
        *full = kLongPrefix + plain;
      }
      return 0;
    }
    buffer.resize(length + 1);
  }
}

std::wstring PlainPathOf(const std::wstring& full) {
  if (full.starts_with(kLongShare)) return L"\\\\" + full.substr(wcslen(kLongShare));
  if (full.starts_with(kLongPrefix)) return full.substr(wcslen(kLongPrefix));
  return full;
}

bool IsDevicePath(const std::wstring& full) {
  return full.starts_with(kDevicePrefix);
}

bool IsPipePath(const std::wstring& full) {
  constexpr std::wstring_view kPipes = L"\\\\.\\pipe\\";
  if (full.size() < kPipes.size()) return false;
  for (size_t i = 0; i < kPipes.size(); ++i) {
    if (towlower(full[i]) != kPipes[i]) return false;
  }
  return true;
}

size_t RootLength(const std::wstring& full) {
  if (full.starts_with(kLongShare)) {
    // Past the server and the share.
    size_t end = full.find(L'\\', wcslen(kLongShare));
    if (end != std::wstring::npos) end = full.find(L'\\', end + 1);
    return end == std::wstring::npos ? full.size() : end + 1;
  }
  if (full.starts_with(kLongPrefix)) {
    const size_t end = full.find(L'\\', wcslen(kLongPrefix));
    return end == std::wstring::npos ? full.size() : end + 1;
  }
  return 0;
}

}  // namespace platform
