// What the ending on running out of memory (EndOnOutOfMemory,
// platform/process.h) asks of each system. Nothing here may allocate: memory
// has run out when it is called.

#ifndef ENCRYPTION_PLATFORM_OUT_OF_MEMORY_H_
#define ENCRYPTION_PLATFORM_OUT_OF_MEMORY_H_

#include <cstddef>

namespace platform {

// Writes the |size| bytes at |text| on standard error, through short
// writes, giving up at the first write that fails.
void WriteStandardErrorNow(const char* text, size_t size);

// Waits for ever, for a thread that another one is ending the process under.
[[noreturn]] void WaitForProcessEnd();

// Ends the process at once with |status|: no exit handlers, no streams
// flushed.
[[noreturn]] void EndProcessNow(int status);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_OUT_OF_MEMORY_H_
