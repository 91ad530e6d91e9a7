// A proper guard, and the neutral headers: no fault.
#ifndef GOOD_H_
#define GOOD_H_
#include "platform/streams.h"
#endif  // GOOD_H_
