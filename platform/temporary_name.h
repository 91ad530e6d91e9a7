// The names of the file writer's hidden temporaries, ".encryption-PID-N.tmp",
// which every writer of each system gives and IsTemporaryName
// (platform/file_writer.h) knows again.

#ifndef ENCRYPTION_PLATFORM_TEMPORARY_NAME_H_
#define ENCRYPTION_PLATFORM_TEMPORARY_NAME_H_

#include <string>

namespace platform {

// A name not given before in this process, for a temporary of the process
// |process|: ASCII alone, so that each system may take it as it is.
std::string NewTemporaryName(unsigned long process);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_TEMPORARY_NAME_H_
