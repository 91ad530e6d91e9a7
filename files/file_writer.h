#ifndef ENCRYPTION_FILES_FILE_WRITER_H_
#define ENCRYPTION_FILES_FILE_WRITER_H_

#include <cstdint>

#include "platform/wide_string.h"

// SaveFile makes the file at |path| hold the first |count| bytes of |data|
// (none when count <= 0), creating it if need be, and returns true once they
// are all written. On false the file keeps what it held, or is not created:
// its folder does not exist, it is a directory, or a write failed. The
// replacement is whole or not at all (platform::WriteFile).
bool SaveFile(const uint8_t* data, platform::WideString path, int32_t count);

#endif  // ENCRYPTION_FILES_FILE_WRITER_H_
