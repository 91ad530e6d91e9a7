// Names and paths cross the platform headers as UTF-8 and reach Windows as
// UTF-16. A name that Windows lists may hold a surrogate with no partner,
// which no UTF-8 text can: it is carried as the three bytes that UTF-8
// would give that code point (WTF-8), so that every listed name comes back
// to the very same file.

#ifndef ENCRYPTION_PLATFORM_WINDOWS_UTF16_H_
#define ENCRYPTION_PLATFORM_WINDOWS_UTF16_H_

#include <string>
#include <string_view>

namespace platform {

// The UTF-16 form of |text|; false when it is not UTF-8 (a surrogate's
// three bytes allowed), or holds a zero byte.
bool Utf16Of(std::string_view text, std::wstring* wide);

// The UTF-8 form of |wide| (a lone surrogate as its three bytes).
std::string Utf8Of(std::wstring_view wide);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_UTF16_H_
