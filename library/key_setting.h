// The cipher key setting: the 16-byte key of every seal and open in the
// process, supplied by the deployment through the environment.

#ifndef ENCRYPTION_LIBRARY_KEY_SETTING_H_
#define ENCRYPTION_LIBRARY_KEY_SETTING_H_

#include <cstdint>

#include "cipher/aes128.h"

inline constexpr char kKeyVariable[] = "ENCRYPTION_KEY";
inline constexpr char kKeyFileVariable[] = "ENCRYPTION_KEY_FILE";

// ObtainCipherKey reads the setting into |key|. Exactly one of the two
// variables must be set: ENCRYPTION_KEY to 32 hexadecimal digits, or
// ENCRYPTION_KEY_FILE to the path of a file that holds 32 hexadecimal digits
// with optional white space around them. Returns false when neither or both
// are set or the value is anything else (library/key_text.h reads both
// forms). Every copy of the setting's text made here is wiped before it
// returns; the caller wipes |key|.
bool ObtainCipherKey(uint8_t key[kAesKeyBytes]) noexcept;

#endif  // ENCRYPTION_LIBRARY_KEY_SETTING_H_
