#include "files/file_loader.h"

#include <cstring>

#include "encryption.h"
#include "platform/file_system.h"

// The count of a load takes one position past the file's last byte, where
// the zero goes: the largest file fills the input area with it.
static_assert(kLargestLoadedFile + 1 == CEncryptionApp::kInputAreaBytes);

bool LoadFile(platform::WideString path, uint8_t* area, int32_t* count) {
  if (!platform::PathExists(path)) return false;
  *count = 0;
  // Read into a buffer of our own first, so that a file that turns out too
  // long, or fails part way, leaves the area as it was.
  uint8_t staged[kLargestLoadedFile];
  size_t size = 0;
  if (platform::ReadFile(path, staged, sizeof staged, &size) != platform::ReadStatus::kRead) {
    return false;
  }
  std::memcpy(area, staged, size);
  // The byte after the file is sealed with it: zero it, so that what an
  // earlier, longer file left there never goes into a sealed file.
  area[size] = 0;
  *count = static_cast<int32_t>(size) + 1;
  return true;
}
