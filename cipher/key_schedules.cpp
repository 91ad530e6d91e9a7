#include "cipher/key_schedules.h"

#include "platform/secure_wipe.h"

// Zero until start-up fills them; static storage, so never allocated.
KeySchedules theKeySchedules = {};

void WipeKeySchedules() noexcept {
  platform::SecureWipe(&theKeySchedules, sizeof theKeySchedules);
}
