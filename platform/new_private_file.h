// How each system's WriteNewPrivateFile (platform/folders.h) asks the file
// writer for the file, and what it makes of the writer's answer.

#ifndef ENCRYPTION_PLATFORM_NEW_PRIVATE_FILE_H_
#define ENCRYPTION_PLATFORM_NEW_PRIVATE_FILE_H_

#include <errno.h>

#include "platform/file_writer.h"

namespace platform {

// A device exists, the null device too: nothing written to it is kept, and
// no file is made (EEXIST), where a writer would otherwise write to it.
inline constexpr WriteRules kNewPrivateFileRules = {
    .replace = false, .refuseLinks = true, .ownerOnly = true, .devices = false};

// 0 for a file written, else the errno that WriteNewPrivateFile returns.
inline int NewPrivateFileError(const WriteOutcome& outcome) {
  switch (outcome.result) {
    case WriteResult::kWritten:
      return 0;
    case WriteResult::kFailed:
      return outcome.error;
    case WriteResult::kFolder:
      return EISDIR;
    default:
      return EEXIST;  // anything of that name, a link included
  }
}

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_NEW_PRIVATE_FILE_H_
