// The process-wide key schedules. The library's start-up builds both from the
// cipher key setting while it loads; after that they are only read, by any
// number of threads at once, until teardown wipes them. Words 44 to 59 of
// each are never written.

#ifndef ENCRYPTION_CIPHER_KEY_SCHEDULES_H_
#define ENCRYPTION_CIPHER_KEY_SCHEDULES_H_

#include <cstdint>

#include "cipher/aes128.h"

struct KeySchedules {
  uint32_t encrypt[kScheduleWords];
  uint32_t decrypt[kScheduleWords];
};

extern KeySchedules theKeySchedules;

// Zeroes both schedules through writes that the compiler keeps. Teardown runs
// it once nothing can call the cipher any more: the library unloads, and its
// static storage is handed back to the system with whatever it holds.
void WipeKeySchedules() noexcept;

#endif  // ENCRYPTION_CIPHER_KEY_SCHEDULES_H_
