#ifndef ENCRYPTION_FILES_FILE_LOADER_H_
#define ENCRYPTION_FILES_FILE_LOADER_H_

#include <cstdint>

#include "platform/wide_string.h"
#include "tool/sealed_file.h"

// LoadFile reads the file at |path| into |area| (the input area, 10,240
// bytes): byte i at index i, then a zero at the index after the last byte.
// |*count| becomes the file's size plus one. Returns true when the whole file
// was read.
//
// False when |path| names nothing (|*count| keeps its value), and when the
// file cannot be opened, cannot be read to its end, is a directory or no
// regular file at all (a pipe, a device: refused without waiting), or holds
// more than kLargestLoadedFile bytes, 10,239 (|*count| is 0). The area is
// written only on success.
bool LoadFile(platform::WideString path, uint8_t* area, int32_t* count);

#endif  // ENCRYPTION_FILES_FILE_LOADER_H_
