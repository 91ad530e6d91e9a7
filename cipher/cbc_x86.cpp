// The hardware paths for x86 processors: AES-NI, and VAES on 256-bit
// registers for CBC decryption, whose blocks do not wait on each other.
//
// The instructions take the round keys as bytes in the cipher's order, and
// the schedules hold big-endian words in the machine's order: each round key
// is loaded with its words' bytes reversed. The decryption schedule already
// is the equivalent inverse cipher's, in the order of use, which is what
// AESDEC expects.

#include <immintrin.h>

#include <cstring>

#include "cipher/cbc.h"
#include "platform/cpu_features.h"

#define ENCRYPTION_AESNI __attribute__((target("aes,ssse3,sse4.1")))
#define ENCRYPTION_VAES __attribute__((target("aes,ssse3,sse4.1,avx2,vaes")))

namespace {

constexpr int kRounds = 10;

ENCRYPTION_AESNI inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

ENCRYPTION_AESNI inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

ENCRYPTION_AESNI inline void LoadRoundKeys(const uint32_t* schedule, __m128i keys[kRounds + 1]) {
  const __m128i reverseWords = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  for (int r = 0; r <= kRounds; ++r) {
    keys[r] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(schedule + 4 * r)),
                               reverseWords);
  }
}

// Each block waits on the one before: one block at a time, with nothing on
// that wait but the ten rounds. The last round's key takes in the next
// block's plaintext and the first round key, so that its result already is
// the next block's first state; the ciphertext block itself is had beside
// the chain, by taking them out again.
ENCRYPTION_AESNI void AesNiEncrypt(const uint32_t* schedule, const uint8_t* chain,
                                   const uint8_t* input, uint8_t* output, size_t blocks) {
  if (blocks == 0) return;
  __m128i keys[kRounds + 1];
  LoadRoundKeys(schedule, keys);
  __m128i x = _mm_xor_si128(_mm_xor_si128(Load(input), keys[0]), Load(chain));
  for (size_t i = 0; i + 1 < blocks; ++i) {
    const __m128i next = _mm_xor_si128(Load(input + 16 * (i + 1)), keys[0]);
    for (int r = 1; r < kRounds; ++r) x = _mm_aesenc_si128(x, keys[r]);
    x = _mm_aesenclast_si128(x, _mm_xor_si128(next, keys[kRounds]));
    Store(output + 16 * i, _mm_xor_si128(x, next));
  }
  for (int r = 1; r < kRounds; ++r) x = _mm_aesenc_si128(x, keys[r]);
  Store(output + 16 * (blocks - 1), _mm_aesenclast_si128(x, keys[kRounds]));
}

// Eight blocks at a time keep the AES unit busy; each batch is loaded whole
// before any of it is stored, so that output may be the input.
ENCRYPTION_AESNI void AesNiDecrypt(const uint32_t* schedule, const uint8_t* chain,
                                   const uint8_t* input, uint8_t* output, size_t blocks) {
  __m128i keys[kRounds + 1];
  LoadRoundKeys(schedule, keys);
  __m128i previous = Load(chain);
  size_t i = 0;
  for (; i + 8 <= blocks; i += 8) {
    __m128i c[8], x[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      c[j] = Load(input + 16 * (i + static_cast<size_t>(j)));
      x[j] = _mm_xor_si128(c[j], keys[0]);
    }
    for (int r = 1; r < kRounds; ++r) {
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) x[j] = _mm_aesdec_si128(x[j], keys[r]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      x[j] = _mm_xor_si128(_mm_aesdeclast_si128(x[j], keys[kRounds]), j == 0 ? previous : c[j - 1]);
    }
    previous = c[7];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) Store(output + 16 * (i + static_cast<size_t>(j)), x[j]);
  }
  for (; i < blocks; ++i) {
    const __m128i c = Load(input + 16 * i);
    __m128i x = _mm_xor_si128(c, keys[0]);
    for (int r = 1; r < kRounds; ++r) x = _mm_aesdec_si128(x, keys[r]);
    Store(output + 16 * i, _mm_xor_si128(_mm_aesdeclast_si128(x, keys[kRounds]), previous));
    previous = c;
  }
}

// Twenty-four blocks at a time, two to each of twelve registers: enough
// blocks in flight to cover the instructions' latency. The rest go on
// AES-NI. Round keys come from memory, and each pair's preceding ciphertext
// is read from the input as it is needed, last pair first, so that in place
// no store ever covers a block still to be read.
constexpr int kPairs = 12;

ENCRYPTION_VAES void VaesDecrypt(const uint32_t* schedule, const uint8_t* chain,
                                 const uint8_t* input, uint8_t* output, size_t blocks) {
  if (blocks < 2 * kPairs) {  // too few to fill the wide registers
    AesNiDecrypt(schedule, chain, input, output, blocks);
    return;
  }
  __m128i keys128[kRounds + 1];
  LoadRoundKeys(schedule, keys128);
  __m256i keys[kRounds + 1];
  for (int r = 0; r <= kRounds; ++r) keys[r] = _mm256_broadcastsi128_si256(keys128[r]);
  __m128i previous = Load(chain);
  size_t i = 0;
  for (; i + 2 * kPairs <= blocks; i += 2 * kPairs) {
    const uint8_t* in = input + 16 * i;
    uint8_t* out = output + 16 * i;
    __m256i x[kPairs];
#pragma GCC unroll 12
    for (int j = 0; j < kPairs; ++j) {
      x[j] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j)),
                              keys[0]);
    }
#pragma GCC unroll 9
    for (int r = 1; r < kRounds; ++r) {
#pragma GCC unroll 12
      for (int j = 0; j < kPairs; ++j) x[j] = _mm256_aesdec_epi128(x[j], keys[r]);
    }
    const __m128i first = Load(in), last = Load(in + 16 * (2 * kPairs - 1));
#pragma GCC unroll 11
    for (int j = kPairs - 1; j > 0; --j) {
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j - 16));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j),
                          _mm256_xor_si256(_mm256_aesdeclast_epi128(x[j], keys[kRounds]), before));
    }
    const __m256i before = _mm256_inserti128_si256(_mm256_castsi128_si256(previous), first, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_xor_si256(_mm256_aesdeclast_epi128(x[0], keys[kRounds]), before));
    previous = last;
  }
  if (i < blocks) {
    uint8_t rest[16];
    Store(rest, previous);
    AesNiDecrypt(schedule, rest, input + 16 * i, output + 16 * i, blocks - i);
  }
}

const CbcPath kAesNiPath = {"aes-ni", AesNiEncrypt, AesNiDecrypt};
// CBC encryption is one chain: wider registers cannot help it.
const CbcPath kVaesPath = {"vaes-256", AesNiEncrypt, VaesDecrypt};

}  // namespace

std::vector<const CbcPath*> HardwareCbcPaths() {
  const platform::CpuFeatures cpu = platform::DetectCpuFeatures();
  std::vector<const CbcPath*> paths;
  if (cpu.aes) paths.push_back(&kAesNiPath);
  if (cpu.vaes256) paths.push_back(&kVaesPath);
  return paths;
}
