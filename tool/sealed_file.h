// The sealed file: the sealed buffer of a source file's N bytes and one more,
// the zero byte that the loader puts after them, and the sizes that the file
// loader's input area sets to files.
//
// Header-only, and only constants and constexpr arithmetic: the encryption
// command takes the same limits and lengths, and it compiles against headers
// alone, linking none of the library's objects.

#ifndef ENCRYPTION_TOOL_SEALED_FILE_H_
#define ENCRYPTION_TOOL_SEALED_FILE_H_

#include <cstdint>

#include "tool/sealed_format.h"

// The largest file that the loader takes. The input area holds 10,240 bytes,
// and the load count takes one position past the file's last byte, where the
// extra zero byte goes.
inline constexpr int32_t kLargestLoadedFile = 10239;

// The largest sealed file that opens: sealed files are whole blocks, so the
// largest multiple of 16 within what the loader takes.
inline constexpr int32_t kLargestOpenedFile = WholeBlockBytes(kLargestLoadedFile);

// The sealed length of a source file of |n| bytes, 0 <= n < kMaxSealedData:
// the buffer of n + 1 bytes, which is 16 * ((n + 32) / 16).
constexpr int32_t SealedFileLength(int32_t n) {
  return SealedLength(n + 1);
}

// The largest source that goes both ways, sealed into a file that opens
// again: the header block, then the source and its zero byte filling the
// largest sealed file that opens to its end.
inline constexpr int32_t kLargestRoundTripSource = kLargestOpenedFile - kHeaderBytes - 1;

static_assert(kLargestOpenedFile == 10224);
static_assert(kLargestOpenedFile % 16 == 0 && kLargestOpenedFile <= kLargestLoadedFile &&
              kLargestOpenedFile + 16 > kLargestLoadedFile);
static_assert(kLargestRoundTripSource == 10207);
static_assert(SealedFileLength(kLargestRoundTripSource) == kLargestOpenedFile &&
              SealedFileLength(kLargestRoundTripSource + 1) > kLargestOpenedFile);
static_assert([] {
  for (int32_t n = 0; n <= kLargestLoadedFile; ++n) {
    if (SealedFileLength(n) != 16 * ((n + 32) / 16)) return false;
  }
  return true;
}());

#endif  // ENCRYPTION_TOOL_SEALED_FILE_H_
