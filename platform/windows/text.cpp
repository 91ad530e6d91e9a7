#include "platform/windows/text.h"

#include <windows.h>

#include <cerrno>
#include <climits>

namespace platform {

namespace {

bool Convert(std::string_view text, DWORD flags, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, flags, text.data(), length, nullptr, 0);
  if (needed <= 0) return false;
  wide->resize(static_cast<size_t>(needed));
  return MultiByteToWideChar(CP_UTF8, flags, text.data(), length, wide->data(), needed) == needed;
}

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

}  // namespace

bool WideOf(std::string_view text, std::wstring* wide) {
  return Convert(text, MB_ERR_INVALID_CHARS, wide);
}

std::wstring ShownWide(std::string_view text) {
  std::wstring wide;
  if (!Convert(text, 0, &wide)) wide.clear();
  return wide;
}

std::string Utf8Of(std::wstring_view text) {
  std::string narrow;
  if (text.empty() || text.size() > INT_MAX) return narrow;
  const int length = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return narrow;
  narrow.resize(static_cast<size_t>(needed));
  if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr,
                          nullptr) != needed) {
    narrow.clear();
  }
  return narrow;
}

std::wstring FullPathOf(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return L"";
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // the room it needs, its NUL included
  }
}

bool SystemPath(const std::string& path, std::wstring* wide) {
  if (path.empty()) {
    errno = EINVAL;
    return false;
  }
  if (!WideOf(path, wide)) {
    errno = EILSEQ;
    return false;
  }
  // A path in the system's own forms ("\\?\", "\\.\") is taken as it is.
  if (wide->size() >= 4 && IsSeparator((*wide)[0]) && IsSeparator((*wide)[1]) &&
      ((*wide)[2] == L'?' || (*wide)[2] == L'.') && IsSeparator((*wide)[3])) {
    return true;
  }
  // The plain form takes MAX_PATH characters, less the room a file name in
  // a folder of that path keeps (8.3 names): the same margin as the calls
  // that make folders keep.
  constexpr size_t kPlainLimit = MAX_PATH - 12;
  if (wide->size() < kPlainLimit) {
    const std::wstring full = FullPathOf(*wide);
    if (full.empty() || full.size() < kPlainLimit) return true;
  }
  std::wstring full = FullPathOf(*wide);
  if (full.empty()) return true;  // the call tells what is wrong with it
  // A device ("\\.\NUL") stays as the system names it.
  if (full.size() >= 4 && full.compare(0, 4, L"\\\\.\\") == 0) return true;
  if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) {
    *wide = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    *wide = L"\\\\?\\" + full;
  }
  return true;
}

}  // namespace platform
