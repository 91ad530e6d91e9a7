// Processors for which the cipher has no instructions of its own.

#include "platform/cpu_features.h"

namespace platform {

CpuFeatures DetectCpuFeatures() noexcept {
  return {};
}

}  // namespace platform
