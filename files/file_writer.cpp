/*
 * Saves bytes through platform::WriteFile, clamping a negative count to zero.
 */
#include "files/file_writer.h"

#include <cstddef>

#include "platform/file_system.h"

bool SaveFile(const uint8_t* data, platform::WideString path, int32_t count) {
  return platform::WriteFile(path, data, count > 0 ? static_cast<size_t>(count) : 0);
}
