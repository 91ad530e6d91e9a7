// 64-bit ARM on Linux: the kernel reports the processor's optional
// instructions in the auxiliary vector, HWCAP_AES for AESE, AESD, AESMC and
// AESIMC. Other systems report them otherwise, in files of their own.

#include "platform/cpu_features.h"

#include <sys/auxv.h>

namespace platform {

CpuFeatures DetectCpuFeatures() noexcept {
  CpuFeatures features;
  features.aes = (getauxval(AT_HWCAP) & HWCAP_AES) != 0;
  return features;
}

}  // namespace platform
