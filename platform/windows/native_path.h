// Windows takes wide paths as they are: UTF-16 in 16-bit wchar_t.

#ifndef ENCRYPTION_PLATFORM_WINDOWS_NATIVE_PATH_H_
#define ENCRYPTION_PLATFORM_WINDOWS_NATIVE_PATH_H_

#include <string>

#include "platform/wide_string.h"

namespace platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The path as the system's own, or false when it is empty or not valid
// UTF-16 (an unpaired surrogate), which names no file.
inline bool ToNativePath(const WideString& path, std::wstring* name) {
  const char16_t* p = path.Text();
  if (*p == u'\0') return false;
  name->clear();
  while (*p != u'\0') {
    // Checked a code point at a time, and copied unit for unit as it is.
    const char16_t* const start = p;
    char32_t codePoint = 0;
    if (!NextCodePoint(&p, &codePoint)) return false;
    for (const char16_t* unit = start; unit != p; ++unit) *name += static_cast<wchar_t>(*unit);
  }
  return true;
}

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_NATIVE_PATH_H_
