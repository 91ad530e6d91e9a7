// The sealed-buffer format.
//
// A sealed buffer of n data bytes is the AES-128-CBC encryption, from an
// all-zero starting value, of R = 16 * ((n + 31) / 16) bytes:
//
//   offset 0       16 bytes   header block: n as "%d" gives it (ASCII digits,
//                             no sign, blanks or leading zeros), then zeros
//   offset 16      n bytes    the data
//   offset 16 + n  0-15 bytes zero fill up to a whole block
//
// There is no marker, version or check value: a wrong key or damaged bytes
// decipher to noise, and only the stored length can be checked for sense.

#ifndef ENCRYPTION_TOOL_SEALED_FORMAT_H_
#define ENCRYPTION_TOOL_SEALED_FORMAT_H_

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kHeaderBytes = 16;

// The largest n that can be sealed: R must stay within the signed 32-bit range.
inline constexpr int32_t kMaxSealedData = INT32_MAX - 31;

// The sealed length R of n data bytes, 0 <= n <= kMaxSealedData.
constexpr int32_t SealedLength(int32_t n) {
  return 16 * ((n + 31) / 16);
}

// The whole 16-byte blocks inside n input bytes, n >= 0.
constexpr int32_t WholeBlockBytes(int32_t n) {
  return n / 16 * 16;
}

// WriteHeaderBlock writes the header block for n data bytes to |block|.
void WriteHeaderBlock(int32_t n, uint8_t block[kHeaderBytes]);

// ReadStoredLength reads the stored length back from a deciphered buffer of
// |bytes| bytes. The text runs from byte 0 to the first zero byte (or the end
// of the buffer) and is read leniently, the way C's conversion of text to
// an int reads a number, so that a header block with blanks, a sign or
// leading zeros opens to the number it spells: white space is skipped, one
// "+" or "-" is taken, then decimal digits up to the first other character. No digit gives 0; a
// number beyond the 32-bit range gives INT32_MAX or INT32_MIN.
int32_t ReadStoredLength(const uint8_t* deciphered, size_t bytes);

#endif  // ENCRYPTION_TOOL_SEALED_FORMAT_H_
