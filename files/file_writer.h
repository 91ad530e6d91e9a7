#ifndef ENCRYPTION_FILES_FILE_WRITER_H_
#define ENCRYPTION_FILES_FILE_WRITER_H_

#include <cstdint>

#include "platform/wide_string.h"

// SaveFile makes the file at |path| hold the first |count| bytes of |data|
// (none when count <= 0: the file exists afterwards and is empty) and
// returns true once they are written. What becomes of the destination, on
// true, on false and on a kill: platform::WriteFile in
// platform/file_system.h, which does the writing.
bool SaveFile(const uint8_t* data, platform::WideString path, int32_t count);

#endif  // ENCRYPTION_FILES_FILE_WRITER_H_
