#include "tool/aes_tool.h"

#include <cstring>

#include "cipher/aes128.h"
#include "cipher/cbc.h"
#include "cipher/key_schedules.h"
#include "platform/heap.h"
#include "tool/sealed_format.h"

namespace {

constexpr uint8_t kZeroBlock[kAesBlockBytes] = {};

bool Overlap(const void* a, size_t aBytes, const void* b, size_t bBytes) {
  const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y + bBytes && y < x + aBytes;
}

size_t Blocks(int32_t bytes) {
  return static_cast<size_t>(bytes) / kAesBlockBytes;
}

}  // namespace

int32_t AesTool::Encrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  if (n < 0 || n > kMaxSealedData) return -1;
  const int32_t sealed = SealedLength(n);
  const CbcEngine& cbc = ActiveCbcEngine();
  const uint32_t* schedule = theKeySchedules.encrypt;
  const size_t data = static_cast<size_t>(n);

  if (Overlap(input, data, output, static_cast<size_t>(sealed))) {
    // The whole plaintext is assembled before any output is written, which
    // is what lets the output overlap the input.
    platform::HeapBuffer work(static_cast<size_t>(sealed));
    uint8_t* plain = work.data();
    WriteHeaderBlock(n, plain);
    if (n > 0) std::memcpy(plain + kHeaderBytes, input, data);
    std::memset(plain + kHeaderBytes + n, 0, static_cast<size_t>(sealed - kHeaderBytes - n));
    cbc.encrypt(schedule, kZeroBlock, plain, output, Blocks(sealed));
    return sealed;
  }

  // Apart, the data goes straight from the input into the chain: the header
  // block, the whole data blocks, then the last part with its zero fill.
  uint8_t block[kAesBlockBytes];
  WriteHeaderBlock(n, block);
  cbc.encrypt(schedule, kZeroBlock, block, output, 1);
  const size_t whole = data / kAesBlockBytes;
  cbc.encrypt(schedule, output, input, output + kHeaderBytes, whole);
  if (const size_t rest = data % kAesBlockBytes; rest != 0) {
    std::memset(block, 0, sizeof block);
    std::memcpy(block, input + kAesBlockBytes * whole, rest);
    cbc.encrypt(schedule, output + kAesBlockBytes * whole, block,
                output + kHeaderBytes + kAesBlockBytes * whole, 1);
  }
  return sealed;
}

int32_t AesTool::Decrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  if (n < kHeaderBytes) return -1;
  const int32_t deciphered = WholeBlockBytes(n);
  const CbcEngine& cbc = ActiveCbcEngine();
  const uint32_t* schedule = theKeySchedules.decrypt;

  // The header block first: it says how much there is to open.
  uint8_t block[kAesBlockBytes];
  cbc.decrypt(schedule, kZeroBlock, input, block, 1);
  const bool textEndsInHeader = std::memchr(block, 0, sizeof block) != nullptr;
  int32_t stored = textEndsInHeader ? ReadStoredLength(block, sizeof block) : 0;
  if (textEndsInHeader && (stored < 0 || stored > deciphered - kHeaderBytes)) return -1;

  if (!textEndsInHeader ||
      Overlap(input, static_cast<size_t>(deciphered), output, static_cast<size_t>(stored))) {
    // Decipher everything into a buffer of its own first: the length's text
    // may run on past the header block, and the output may be the input.
    platform::HeapBuffer work(static_cast<size_t>(deciphered));
    CbcDecrypt(input, work.data(), n);
    stored = ReadStoredLength(work.data(), static_cast<size_t>(deciphered));
    if (stored < 0 || stored > deciphered - kHeaderBytes) return -1;
    if (stored > 0) std::memcpy(output, work.data() + kHeaderBytes, static_cast<size_t>(stored));
    return stored - 1;
  }

  // Apart, the data blocks decipher straight into the output, and the last,
  // partial one through a block of its own, so that exactly |stored| bytes
  // are written.
  const size_t whole = static_cast<size_t>(stored) / kAesBlockBytes;
  cbc.decrypt(schedule, input, input + kHeaderBytes, output, whole);
  if (const size_t rest = static_cast<size_t>(stored) % kAesBlockBytes; rest != 0) {
    cbc.decrypt(schedule, input + kAesBlockBytes * whole,
                input + kHeaderBytes + kAesBlockBytes * whole, block, 1);
    std::memcpy(output + kAesBlockBytes * whole, block, rest);
  }
  return stored - 1;
}

int32_t AesTool::CbcDecrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  const int32_t deciphered = WholeBlockBytes(n);
  ActiveCbcEngine().decrypt(theKeySchedules.decrypt, kZeroBlock, input, output, Blocks(deciphered));
  return deciphered;
}
