#include "tool/aes_tool.h"

#include <cstring>

#include "cipher/aes128.h"
#include "cipher/key_schedules.h"
#include "platform/heap.h"
#include "tool/sealed_format.h"

namespace {

inline void XorBlock(uint8_t* target, const uint8_t* mask) {
  for (int k = 0; k < kAesBlockBytes; ++k) target[k] ^= mask[k];
}

}  // namespace

int32_t AesTool::Encrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  if (n < 0 || n > kMaxSealedData) return -1;
  const int32_t sealed = SealedLength(n);

  // The whole plaintext is assembled before any output is written, which is
  // what lets the output overlap the input.
  platform::HeapBuffer work(static_cast<size_t>(sealed));
  uint8_t* plain = work.data();
  WriteHeaderBlock(n, plain);
  if (n > 0) std::memcpy(plain + kHeaderBytes, input, static_cast<size_t>(n));
  std::memset(plain + kHeaderBytes + n, 0, static_cast<size_t>(sealed - kHeaderBytes - n));

  // Each block is chained with the output block just written; the first with
  // the all-zero starting value, which leaves it as it is.
  for (int32_t offset = 0; offset < sealed; offset += kAesBlockBytes) {
    if (offset > 0) XorBlock(plain + offset, output + offset - kAesBlockBytes);
    EncryptBlock(theKeySchedules.encrypt, kAesRounds, plain + offset, output + offset);
  }
  return sealed;
}

int32_t AesTool::Decrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  if (n < kHeaderBytes) return -1;
  const int32_t deciphered = WholeBlockBytes(n);

  platform::HeapBuffer work(static_cast<size_t>(deciphered));
  CbcDecrypt(input, work.data(), n);
  const int32_t stored = ReadStoredLength(work.data(), static_cast<size_t>(deciphered));
  if (stored < 0 || stored > deciphered - kHeaderBytes) return -1;

  if (stored > 0) std::memcpy(output, work.data() + kHeaderBytes, static_cast<size_t>(stored));
  return stored - 1;
}

int32_t AesTool::CbcDecrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  const int32_t deciphered = WholeBlockBytes(n);
  uint8_t chain[kAesBlockBytes] = {};
  for (int32_t offset = 0; offset < deciphered; offset += kAesBlockBytes) {
    uint8_t cipher[kAesBlockBytes];
    std::memcpy(cipher, input + offset, kAesBlockBytes);
    DecryptBlock(theKeySchedules.decrypt, kAesRounds, cipher, output + offset);
    XorBlock(output + offset, chain);
    std::memcpy(chain, cipher, kAesBlockBytes);
  }
  return deciphered;
}
