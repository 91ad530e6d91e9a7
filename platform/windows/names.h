// What Windows makes of a file's own name: the names that it keeps for
// devices, the characters that it forbids, and the case that it ignores.

#ifndef ENCRYPTION_PLATFORM_WINDOWS_NAMES_H_
#define ENCRYPTION_PLATFORM_WINDOWS_NAMES_H_

#include <string_view>

namespace platform {

// Whether |text| is |upper| (in capitals) in any case of its ASCII letters,
// as Windows compares the names that it keeps.
bool SameLetters(std::wstring_view text, std::wstring_view upper);

// Whether Windows takes the component |name| for a device in any folder,
// whatever extension or trailing spaces follow: CON, PRN, AUX, NUL, COM0-9,
// LPT0-9 (and COM and LPT with the superscript digits), and the console's
// CONIN$ and CONOUT$, in any case.
bool IsDeviceName(std::wstring_view name);

// Whether the device name |name| is the null device, which takes any bytes
// and keeps none.
bool IsNullDevice(std::wstring_view name);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_NAMES_H_
