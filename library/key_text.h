// The text of the key, read one way wherever it is read: by the library at
// load, and by the encryption command when it tells the user what is wrong
// with the key. The command compiles this file itself (the shared library
// exports none of it), so that the two can never disagree about what a key
// looks like.

#ifndef ENCRYPTION_LIBRARY_KEY_TEXT_H_
#define ENCRYPTION_LIBRARY_KEY_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "cipher/aes128.h"
#include "platform/file_system.h"

// The digits of a key: two hexadecimal digits for each of its 16 bytes.
inline constexpr size_t kKeyDigits = 2 * kAesKeyBytes;

// The most bytes that a key file holds, and one more than the longest value
// of a key variable taken: a key file is 32 digits and a little white space,
// and anything much longer is not one.
inline constexpr size_t kKeySettingCapacity = 4096;

// The key in |text|, exactly 32 hexadecimal digits of either case and nothing
// else (ENCRYPTION_KEY's form), into |key|. On false |key| is left zero.
bool ParseKeyText(const char* text, size_t length, uint8_t key[kAesKeyBytes]) noexcept;

// The key in the bytes of a key file: the 32 digits, with only white space
// (space, tab, newline, vertical tab, form feed, carriage return) before and
// after them. On false |key| is left zero.
bool ParseKeyFileText(const char* text, size_t length, uint8_t key[kAesKeyBytes]) noexcept;

// What ReadKeyFile found: how reading the file went, and whether it held a
// key.
struct KeyFileRead {
  platform::ReadStatus status;
  bool holdsKey;  // kRead, and the bytes are a key in a key file's form, now in |key|
  int error;      // the system's error number for kCannotOpen and kFailed, else 0
};

// Reads the key file at |path| into |key|: the whole file, at most
// kKeySettingCapacity bytes, through no buffer but a wiped one of its own.
// Anything but a key leaves |key| zero. The caller wipes |key|.
KeyFileRead ReadKeyFile(const char* path, uint8_t key[kAesKeyBytes]) noexcept;

#endif  // ENCRYPTION_LIBRARY_KEY_TEXT_H_
