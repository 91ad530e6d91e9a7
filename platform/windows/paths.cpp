#include "platform/windows/paths.h"

#include <errno.h>
#include <windows.h>

#include <vector>

#include "platform/windows/errors.h"
#include "platform/windows/utf16.h"

namespace platform {

namespace {

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongShare[] = L"\\\\?\\UNC\\";
constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";

}  // namespace

int FullPathOf(const std::string& path, std::wstring* full) {
  std::wstring wide;
  if (!Utf16Of(path, &wide)) return EILSEQ;
  return FullPathOf(wide, full);
}

int FullPathOf(const std::wstring& path, std::wstring* full) {
  if (path.empty()) return ENOENT;
  if (path.starts_with(kLongPrefix) || path.starts_with(kDevicePrefix)) {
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
      if (plain.starts_with(kDevicePrefix)) {
        *full = plain;  // a device name: NUL, CON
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
