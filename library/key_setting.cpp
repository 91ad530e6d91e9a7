/*
 * Reads both key variables into stack buffers, takes the key from the one that is set, as hex text
 * or through a file's path, and wipes both buffers before returning.
 */
#include "library/key_setting.h"

#include <cstddef>

#include "library/key_text.h"
#include "platform/secure_wipe.h"
#include "platform/settings.h"

bool ObtainCipherKey(uint8_t key[kAesKeyBytes]) noexcept {
  char hex[kKeySettingCapacity], path[kKeySettingCapacity];
  const long hexLength = platform::ReadEnvironment(kKeyVariable, hex, sizeof hex);
  const long pathLength = platform::ReadEnvironment(kKeyFileVariable, path, sizeof path);
  bool found = false;
  // Exactly one of the two must be set.
  if ((hexLength == platform::kNotSet) != (pathLength == platform::kNotSet)) {
    // A set variable whose read gave a negative length reaches neither parser, so found stays
    // false.
    if (hexLength >= 0) found = ParseKeyText(hex, static_cast<size_t>(hexLength), key);
    if (pathLength >= 0) found = ReadKeyFile(path, key).holdsKey;
  }
  platform::SecureWipe(hex, sizeof hex);
  platform::SecureWipe(path, sizeof path);
  return found;
}
