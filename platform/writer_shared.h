// What every file writer of each system shares: the most bytes it writes
// over an existing file in place, and the outcomes it tells most often.

#ifndef ENCRYPTION_PLATFORM_WRITER_SHARED_H_
#define ENCRYPTION_PLATFORM_WRITER_SHARED_H_

#include <cstddef>

#include "platform/file_writer.h"

namespace platform {

// The most that is ever overwritten in place: a sealed file of the largest
// source is 10,256 bytes, and the old bytes it covers are kept on the stack
// to be put back.
inline constexpr size_t kLargestInPlace = 16384;

inline constexpr WriteOutcome kWritten = {WriteResult::kWritten, 0};

inline WriteOutcome Failed(int error) {
  return {WriteResult::kFailed, error};
}

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WRITER_SHARED_H_
