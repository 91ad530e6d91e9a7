// The library's process-wide state beside the library object (declared in
// the public header): what the file operations share.

#ifndef ENCRYPTION_LIBRARY_ENCRYPTION_APP_H_
#define ENCRYPTION_LIBRARY_ENCRYPTION_APP_H_

#include <cstdint>

#include "encryption.h"

// The load count: one more than the size of the file last loaded into the
// input area. Zero when the library loads. Read and written only under the
// file exports' lock, fileLock in files/file_exports.cpp, as are the areas
// of the library object.
extern int32_t theLoadCount;

#endif  // ENCRYPTION_LIBRARY_ENCRYPTION_APP_H_
