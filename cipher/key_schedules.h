// The process-wide key schedules. The library's start-up builds both from the
// cipher key setting while it loads; after that they are only read, by any
// number of threads at once. Words 44 to 59 of each are never written.

#ifndef ENCRYPTION_CIPHER_KEY_SCHEDULES_H_
#define ENCRYPTION_CIPHER_KEY_SCHEDULES_H_

#include <cstdint>

#include "cipher/aes128.h"

struct KeySchedules {
  uint32_t encrypt[kScheduleWords];
  uint32_t decrypt[kScheduleWords];
};

extern KeySchedules theKeySchedules;

#endif  // ENCRYPTION_CIPHER_KEY_SCHEDULES_H_
