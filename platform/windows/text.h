// Text between the command's UTF-8 and the UTF-16 of Windows' wide calls,
// and the paths it hands those calls.

#ifndef ENCRYPTION_PLATFORM_WINDOWS_TEXT_H_
#define ENCRYPTION_PLATFORM_WINDOWS_TEXT_H_

#include <string>
#include <string_view>

namespace platform {

// |text| as UTF-16 into |*wide|; false when it is not valid UTF-8, which
// no name on Windows can be written in.
bool WideOf(std::string_view text, std::wstring* wide);

// |text| as UTF-16, each byte that is not valid UTF-8 shown as U+FFFD: for
// text that is shown, never for a name that is opened.
std::wstring ShownWide(std::string_view text);

// The UTF-16 |text| as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Of(std::wstring_view text);

// The path the wide file calls take for the UTF-8 |path|: both separators
// as the user wrote them, and, where the full path is too long for the
// calls' plain form (MAX_PATH), that full path in the form that lifts the
// limit ("\\?\C:\..." or "\\?\UNC\server\share\..."). False when |path| is
// empty or not valid UTF-8 (errno EINVAL or EILSEQ).
bool SystemPath(const std::string& path, std::wstring* wide);

// The full path of |path| as the system resolves it, or "" when it cannot.
std::wstring FullPathOf(const std::wstring& path);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_TEXT_H_
