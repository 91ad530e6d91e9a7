// The loop that reads a whole open file straight into the caller's buffer,
// whatever the system's call for one read: read() on POSIX systems, the C
// runtime's _read on Windows.

#ifndef ENCRYPTION_PLATFORM_READ_LOOP_H_
#define ENCRYPTION_PLATFORM_READ_LOOP_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/file_system.h"
#include "platform/secure_wipe.h"

namespace platform {

// Calls |read(into, count)| until the end of the file, filling |buffer|, and
// sets |*size| to the bytes it holds. |read| reads at most |count| bytes to
// |into| and returns how many, 0 at the end of the file, or a negative value
// when the read fails (retrying first whatever the system asks to retry).
// kTooLarge when there is more than |capacity|; kFailed when a read fails
// (with errno as |read| left it). It gives no other status.
//
// Nothing is read into memory outside |buffer| (no stream buffer of the
// runtime's), so no copy of a key file's bytes is left where it cannot be
// wiped: once the buffer is full, the one more byte that tells a full file
// from a longer one goes to a byte on the stack, wiped at once.
template <class Read>
ReadStatus ReadUntilEnd(Read&& read, uint8_t* buffer, size_t capacity, size_t* size) noexcept {
  static_assert(std::is_nothrow_invocable_v<Read&, uint8_t*, size_t>,
                "a read that throws would end the process here");
  ReadStatus status = ReadStatus::kRead;
  size_t total = 0;
  for (;;) {
    uint8_t probe = 0;
    const bool full = total == capacity;
    const auto got = read(full ? &probe : buffer + total, full ? size_t{1} : capacity - total);
    if (full) SecureWipe(&probe, 1);
    if (got < 0) {
      status = ReadStatus::kFailed;  // a directory, or an I/O error
      break;
    }
    if (got == 0) break;
    if (full) {
      status = ReadStatus::kTooLarge;
      break;
    }
    total += static_cast<size_t>(got);
  }
  *size = total;
  return status;
}

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_READ_LOOP_H_
