#include "cipher/key_schedules.h"

// Zero until start-up fills them; static storage, so never allocated.
KeySchedules theKeySchedules = {};
