/*
 * Puts error numbers into words through strerror.
 */
#include "platform/error_text.h"

#include <string.h>

namespace platform {

const char* ErrorText(int error) {
  // A later call may overwrite this text.
  return strerror(error);
}

}  // namespace platform
