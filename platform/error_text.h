// The words the encryption command gives for an error number. They are the
// same on every system it runs on, so that a report reads alike wherever it
// was made: the C runtime of Windows words errors otherwise than glibc does,
// and calls several that the platform code reports (ELOOP, ENOTSUP,
// EOVERFLOW...) an "Unknown error".

#ifndef ENCRYPTION_PLATFORM_ERROR_TEXT_H_
#define ENCRYPTION_PLATFORM_ERROR_TEXT_H_

#include <cstddef>

namespace platform {

// The words for the error number |error|: glibc's for every error that the
// platform code gives, the C runtime's strerror for any other.
const char* ErrorText(int error) noexcept;

// One error number and its words, as ErrorText gives them.
struct ErrorWords {
  int error;
  const char* text;
};

// Every error number that ErrorText words itself, whatever the C runtime
// says, and how many there are.
const ErrorWords* ErrorTable(size_t* count) noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_ERROR_TEXT_H_
