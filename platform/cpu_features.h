// What the processor offers that the cipher can use, asked once.

#ifndef ENCRYPTION_PLATFORM_CPU_FEATURES_H_
#define ENCRYPTION_PLATFORM_CPU_FEATURES_H_

namespace platform {

struct CpuFeatures {
  bool aes = false;      // the AES round instructions, with SSSE3 for byte shuffles
  bool vaes256 = false;  // the same on 256-bit registers (VAES with AVX2, enabled by the OS)
};

CpuFeatures DetectCpuFeatures() noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_CPU_FEATURES_H_
