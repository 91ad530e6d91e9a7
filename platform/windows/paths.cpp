#include "platform/windows/paths.h"

#include <errno.h>
#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/windows/errors.h"
#include "platform/windows/utf16.h"

namespace platform {

namespace {

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongShare[] = L"\\\\?\\UNC\\";
constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";

// Whether the device namespace's |full| ("\\.\" form) names a file on a
// drive or a volume ("\\.\C:\a", "\\.\Volume{...}\a"), which the long
// form names as well, rather than a device or a pipe.
bool IsFileInDeviceNamespace(const std::wstring& full) {
  const size_t start = wcslen(kDevicePrefix);
  const size_t end = full.find(L'\\', start);
  if (end == std::wstring::npos) return false;  // the drive or the volume itself
  const std::wstring_view root = std::wstring_view(full).substr(start, end - start);
  const bool drive = root.size() == 2 && root[1] == L':' &&
                     ((root[0] >= L'A' && root[0] <= L'Z') || (root[0] >= L'a' && root[0] <= L'z'));
  const bool volume = root.size() > 7 && _wcsnicmp(root.data(), L"Volume{", 7) == 0;
  return drive || volume;
}

}  // namespace

int FullPathOf(const std::string& path, std::wstring* full) {
  std::wstring wide;
  if (!Utf16Of(path, &wide)) return EILSEQ;
  return FullPathOf(wide, full);
}

int FullPathOf(const std::wstring& path, std::wstring* full) {
  if (path.empty()) return ENOENT;
  if (path.starts_with(kLongPrefix) ||
      (path.starts_with(kDevicePrefix) && !IsFileInDeviceNamespace(path))) {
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
      if (plain.starts_with(kDevicePrefix) && IsFileInDeviceNamespace(plain)) {
        *full = kLongPrefix + plain.substr(wcslen(kDevicePrefix));
      } else if (plain.starts_with(kDevicePrefix)) {
        *full = plain;  // a device name: NUL, CON
      } else if (plain.starts_with(kLongPrefix)) {
        *full = plain;  // the long form written with "/" ("//?/C:/a")
      } else if (plain.starts_with(L"\\\\")) {
        *full = kLongShare + plain.substr(2);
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
