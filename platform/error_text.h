// The text that the command's reports give for an errno value.

#ifndef ENCRYPTION_PLATFORM_ERROR_TEXT_H_
#define ENCRYPTION_PLATFORM_ERROR_TEXT_H_

namespace platform {

// What |error| (an errno value) says, as the C library's strerror puts it on
// Linux, on every system: a report names a failure in the same words
// wherever the command runs. Never null.
const char* ErrorText(int error);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_ERROR_TEXT_H_
