#include "library/key_setting.h"

#include <cstddef>

#include "platform/secure_wipe.h"
#include "platform/settings.h"

namespace {

// A key file is 32 digits and a little white space; anything much longer is
// not one.
constexpr size_t kKeyFileCapacity = 4096;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool ParseHexKey(const char* text, size_t length, uint8_t key[kAesKeyBytes]) {
  if (length != 2 * kAesKeyBytes) return false;
  for (int i = 0; i < kAesKeyBytes; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    key[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

bool ReadKeyFile(const char* path, uint8_t key[kAesKeyBytes]) {
  char text[kKeyFileCapacity];
  const long length = platform::ReadSmallFile(path, text, sizeof text);
  bool found = false;
  if (length >= 0) {
    size_t begin = 0;
    size_t end = static_cast<size_t>(length);
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    found = ParseHexKey(text + begin, end - begin, key);
  }
  platform::SecureWipe(text, sizeof text);
  return found;
}

}  // namespace

bool ObtainCipherKey(uint8_t key[kAesKeyBytes]) noexcept {
  char hex[kKeyFileCapacity], path[kKeyFileCapacity];
  const long hexLength = platform::ReadEnvironment(kKeyVariable, hex, sizeof hex);
  const long pathLength = platform::ReadEnvironment(kKeyFileVariable, path, sizeof path);
  bool found = false;
  // Exactly one of the two must be set.
  if ((hexLength == platform::kNotSet) != (pathLength == platform::kNotSet)) {
    if (hexLength >= 0) found = ParseHexKey(hex, static_cast<size_t>(hexLength), key);
    if (pathLength >= 0) found = ReadKeyFile(path, key);
  }
  platform::SecureWipe(hex, sizeof hex);
  platform::SecureWipe(path, sizeof path);
  return found;
}
