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
  for (; *p != u'\0'; ++p) {
    if (*p >= 0xd800 && *p <= 0xdbff) {
      if (p[1] < 0xdc00 || p[1] > 0xdfff) return false;
      *name += static_cast<wchar_t>(*p++);
    } else if (*p >= 0xdc00 && *p <= 0xdfff) {
      return false;
    }
    *name += static_cast<wchar_t>(*p);
  }
  return true;
}

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_NATIVE_PATH_H_
