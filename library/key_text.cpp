#include "library/key_text.h"

#include "platform/secure_wipe.h"
#include "platform/settings.h"

namespace {

// The value of a hexadecimal digit, or -1. Spelled out rather than taken from
// <cctype>, whose answers depend on the locale of the program that loads
// the library.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The white space of the C locale, whatever the locale is.
bool IsKeySpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

bool ParseKeyText(const char* text, size_t length, uint8_t key[kAesKeyBytes]) noexcept {
  bool found = length == kKeyDigits;
  for (size_t i = 0; found && i < kAesKeyBytes; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    found = high >= 0 && low >= 0;
    key[i] = found ? static_cast<uint8_t>(high << 4 | low) : 0;
  }
  if (!found) platform::SecureWipe(key, kAesKeyBytes);
  return found;
}

bool ParseKeyFileText(const char* text, size_t length, uint8_t key[kAesKeyBytes]) noexcept {
  size_t begin = 0;
  size_t end = length;
  while (begin < end && IsKeySpace(text[begin])) ++begin;
  while (end > begin && IsKeySpace(text[end - 1])) --end;
  return ParseKeyText(text + begin, end - begin, key);
}

KeyFileRead ReadKeyFile(const char* path, uint8_t key[kAesKeyBytes]) noexcept {
  char text[kKeySettingCapacity];
  size_t length = 0;
  int error = 0;
  const platform::ReadStatus status =
      platform::ReadSmallFile(path, text, sizeof text, &length, &error);
  const bool holdsKey =
      status == platform::ReadStatus::kRead && ParseKeyFileText(text, length, key);
  platform::SecureWipe(text, sizeof text);
  if (!holdsKey) platform::SecureWipe(key, kAesKeyBytes);
  return {status, holdsKey, error};
}
