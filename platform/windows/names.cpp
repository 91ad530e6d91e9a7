#include "platform/windows/names.h"

namespace platform {

bool SameLetters(std::wstring_view text, std::wstring_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c =
        text[i] >= L'a' && text[i] <= L'z' ? static_cast<wchar_t>(text[i] - 32) : text[i];
    if (c != upper[i]) return false;
  }
  return true;
}

namespace {

// Where Windows looks for a device name in a name: up to
// the first dot (or a stream's colon), trailing spaces dropped.
std::wstring_view BaseOf(std::wstring_view name) {
  size_t end = 0;
  while (end < name.size() && name[end] != L'.' && name[end] != L':') ++end;
  while (end > 0 && name[end - 1] == L' ') --end;
  return name.substr(0, end);
}

}  // namespace

bool IsDeviceName(std::wstring_view name) {
  const std::wstring_view base = BaseOf(name);
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (SameLetters(base, device)) return true;
  }
  if (base.size() == 4 &&
      (SameLetters(base.substr(0, 3), L"COM") || SameLetters(base.substr(0, 3), L"LPT"))) {
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' ||
           digit == L'\u00b3';
  }
  return false;
}

bool IsNullDevice(std::wstring_view name) {
  return SameLetters(BaseOf(name), L"NUL");
}

}  // namespace platform
