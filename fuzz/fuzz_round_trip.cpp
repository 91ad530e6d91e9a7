// Seal then open gives the data back, in separate buffers and in place, and
// the sealed length is what the format says.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "tool/sealed_format.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RequireKey();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const auto n = static_cast<int32_t>(size);
  const int32_t sealedLength = SealedLength(n);

  std::vector<uint8_t> sealed(static_cast<size_t>(sealedLength));
  FUZZ_CHECK(Encrypt(data, sealed.data(), n) == sealedLength);
  std::vector<uint8_t> opened(static_cast<size_t>(sealedLength) - 16);
  FUZZ_CHECK(Decrypt(sealed.data(), opened.data(), sealedLength) == n - 1);
  FUZZ_CHECK(size == 0 || std::memcmp(opened.data(), data, size) == 0);

  // The same in one buffer, used as input and output by both calls.
  std::vector<uint8_t> buffer(static_cast<size_t>(sealedLength));
  if (size > 0) std::memcpy(buffer.data(), data, size);
  FUZZ_CHECK(Encrypt(buffer.data(), buffer.data(), n) == sealedLength);
  FUZZ_CHECK(buffer == sealed);
  FUZZ_CHECK(Decrypt(buffer.data(), buffer.data(), sealedLength) == n - 1);
  FUZZ_CHECK(size == 0 || std::memcmp(buffer.data(), data, size) == 0);
  return 0;
}
