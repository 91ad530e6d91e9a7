// x86: CPUID for the instructions, XGETBV for whether the operating system
// saves the 256-bit registers across switches.

#include "platform/cpu_features.h"

#include <cpuid.h>

#include <cstdint>

namespace platform {

namespace {

uint64_t EnabledRegisterState() {
  uint32_t low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (uint64_t{high} << 32) | low;
}

}  // namespace

CpuFeatures DetectCpuFeatures() noexcept {
  CpuFeatures features;
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  const bool ssse3 = (ecx & bit_SSSE3) != 0, sse41 = (ecx & bit_SSE4_1) != 0;
  const bool osxsave = (ecx & bit_OSXSAVE) != 0, avx = (ecx & bit_AVX) != 0;
  features.aes = (ecx & bit_AES) != 0 && ssse3 && sse41;
  // The XMM and YMM state (bits 1 and 2) must be enabled for 256-bit code.
  const bool ymmEnabled = osxsave && avx && (EnabledRegisterState() & 6) == 6;
  if (features.aes && ymmEnabled && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    features.vaes256 = (ebx & bit_AVX2) != 0 && (ecx & bit_VAES) != 0;
  }
  return features;
}

}  // namespace platform
