// The hardware engines for x86 processors: AES-NI, and VAES on 256-bit
// registers for CBC decryption, whose blocks do not wait on each other.
//
// The instructions take the round keys as bytes in the cipher's order, and
// the schedules hold big-endian words in the machine's order: each round key
// is loaded with its words' bytes reversed. The decryption schedule already
// is the equivalent inverse cipher's, in the order of use, which is what
// AESDEC expects.
//
// A round key left behind gives the cipher key back (any one round key does,
// as the expansion runs backwards), so none may outlive the call:
// - For one block or a few, each round key is loaded from the schedule and
//   reversed where the block uses it, and lives in a register only. The
//   encryption chain always runs so: the loads and shuffles stay off the wait
//   of each block on the one before.
// - For batches, the reversed keys are copied to the frame once per call, and
//   wiped before it returns. Each batch reads them from that copy where it
//   uses them: the compiler may not hold them across the loop, as it would,
//   in further copies of its own where registers run short, that no wipe
//   reaches.
// Before it returns, each engine function also zeroes the vector registers.

#include <immintrin.h>

#include <cstring>
#include <utility>

#include "cipher/aes128.h"
#include "cipher/aes_tables.h"
#include "cipher/cbc.h"
#include "platform/cpu_features.h"

#define ENCRYPTION_AESNI __attribute__((target("aes,ssse3,sse4.1")))
#define ENCRYPTION_VAES __attribute__((target("aes,ssse3,sse4.1,avx2,vaes")))

namespace {

ENCRYPTION_AESNI inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

ENCRYPTION_AESNI inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The round keys, in the schedule or in a copy, as one block or batch sees
// them: the pointer passes through an empty asm, after which the compiler
// cannot tell that it is the same each time round the loop, and so cannot
// hoist the keys' loads out of it.
template <typename T>
inline const T* ForThisBatch(const T* keys) {
  asm volatile("" : "+r"(keys));
  return keys;
}

// Round key |r| of |schedule|, with its words' bytes reversed.
ENCRYPTION_AESNI inline __m128i RoundKey(const uint32_t* schedule, int r) {
  const __m128i reverseWords = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(schedule + 4 * r)),
                          reverseWords);
}

// The same in both halves of a 256-bit register.
ENCRYPTION_VAES inline __m256i WideRoundKey(const uint32_t* schedule, int r) {
  const __m256i reverseWords =
      _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9,
                      10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(
                                 reinterpret_cast<const __m128i*>(schedule + 4 * r))),
                             reverseWords);
}

// The copy of the round keys for a call's batches, and its wipe: volatile
// stores, which the compiler keeps although nothing reads the keys again.
ENCRYPTION_AESNI inline void LoadRoundKeys(const uint32_t* schedule, __m128i keys[kAesRounds + 1]) {
  for (int r = 0; r <= kAesRounds; ++r) keys[r] = RoundKey(schedule, r);
}

ENCRYPTION_VAES inline void LoadRoundKeys(const uint32_t* schedule, __m256i keys[kAesRounds + 1]) {
  for (int r = 0; r <= kAesRounds; ++r) keys[r] = WideRoundKey(schedule, r);
}

ENCRYPTION_AESNI inline void WipeRoundKeys(__m128i (&keys)[kAesRounds + 1]) {
  volatile __m128i* v = keys;
  for (int r = 0; r <= kAesRounds; ++r) v[r] = _mm_setzero_si128();
}

ENCRYPTION_VAES inline void WipeRoundKeys(__m256i (&keys)[kAesRounds + 1]) {
  volatile __m256i* v = keys;
  for (int r = 0; r <= kAesRounds; ++r) v[r] = _mm256_setzero_si256();
}

// Zeroes the vector registers (xmm0-xmm15; xmm0-xmm7 on 32-bit x86, which
// has no more), with the legacy SSE encodings of the rest of the AES-NI
// engine: no transition to or from AVX state is involved, as long as no upper
// half is in use when it runs (the VAES engine clears them before it hands
// blocks to this engine). Both ABIs let a function clobber every vector
// register, so nothing is saved for it; where an ABI keeps some of them for
// the caller, the clobbers make the compiler restore the caller's values,
// which are no key. The memory clobber keeps every store of the call's
// results before it, so that none waits in a register to be cleared.
#if defined(__x86_64__)
#define ENCRYPTION_CLEAR_UPPER_XMM                                              \
  "\n\tpxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\t" \
  "pxor %%xmm11, %%xmm11\n\tpxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\t" \
  "pxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
#define ENCRYPTION_UPPER_XMM , "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#else
#define ENCRYPTION_CLEAR_UPPER_XMM ""
#define ENCRYPTION_UPPER_XMM
#endif

ENCRYPTION_AESNI inline void ClearVectorRegisters() {
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7" ENCRYPTION_CLEAR_UPPER_XMM ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7" ENCRYPTION_UPPER_XMM,
            "memory");
}

// The key expansion on AESKEYGENASSIST, whose S-box is the AES unit's own:
// no load depends on the key. Each round key is written to both schedules
// as soon as it is made (the decryption schedule takes it through AESIMC,
// in the reverse order), so that only the last one and the word that
// makes the next are ever live: in registers, however few the ABI has.
template <int kRoundConstant>
ENCRYPTION_AESNI inline __m128i NextRoundKey(__m128i key) {
  const __m128i word = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(key, kRoundConstant), 0xff);
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));  // each word takes in those before it
  key = _mm_xor_si128(key, _mm_slli_si128(key, 8));
  return _mm_xor_si128(key, word);
}

ENCRYPTION_AESNI inline void StoreRoundKey(uint32_t* schedule, int r, __m128i key) {
  const __m128i reverseWords = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(schedule + 4 * r),
                   _mm_shuffle_epi8(key, reverseWords));
}

ENCRYPTION_AESNI inline void StoreBothRoundKeys(uint32_t* encrypt, uint32_t* decrypt, int r,
                                                __m128i key) {
  StoreRoundKey(encrypt, r, key);
  const bool outer = r == 0 || r == kAesRounds;
  StoreRoundKey(decrypt, kAesRounds - r, outer ? key : _mm_aesimc_si128(key));
}

// Round keys 1 to 10, each from the one before with its round constant (an
// immediate operand of AESKEYGENASSIST, so one instruction each).
template <size_t... kRound>
ENCRYPTION_AESNI inline void ExpandRoundKeys(__m128i k, uint32_t* encrypt, uint32_t* decrypt,
                                             std::index_sequence<kRound...>) {
  ((k = NextRoundKey<static_cast<int>(aes_tables::kRoundConstants[kRound] >> 24)>(k),
    StoreBothRoundKeys(encrypt, decrypt, static_cast<int>(kRound) + 1, k)),
   ...);
}

ENCRYPTION_AESNI void AesNiExpandKey(const uint8_t* key, uint32_t* encrypt, uint32_t* decrypt) {
  const __m128i k = Load(key);
  StoreBothRoundKeys(encrypt, decrypt, 0, k);
  ExpandRoundKeys(k, encrypt, decrypt, std::make_index_sequence<kAesRounds>());
  ClearVectorRegisters();
}

// Each block waits on the one before, so the wait holds the ten rounds and
// nothing else (the round keys' loads and shuffles run beside it). With
// AESENCLAST(x, k) = ShiftRows(SubBytes(x)) ^ k, block i's ciphertext is
// c[i] = AESENCLAST(x, k[10]), and for n = p[i+1] ^ k[0]:
//   AESENCLAST(x, k[10] ^ n) = c[i] ^ n = x', the state that block i+1
//   starts its rounds from (c[i] ^ p[i+1], after the first round key);
//   c[i] = x' ^ n, computed off the wait.
ENCRYPTION_AESNI void AesNiEncrypt(const uint32_t* schedule, const uint8_t* chain,
                                   const uint8_t* input, uint8_t* output, size_t blocks) {
  if (blocks == 0) return;
  __m128i x = _mm_xor_si128(_mm_xor_si128(Load(input), RoundKey(schedule, 0)), Load(chain));
  for (size_t i = 0; i + 1 < blocks; ++i) {
    const uint32_t* s = ForThisBatch(schedule);
    const __m128i next = _mm_xor_si128(Load(input + kAesBlockBytes * (i + 1)), RoundKey(s, 0));
    for (int r = 1; r < kAesRounds; ++r) x = _mm_aesenc_si128(x, RoundKey(s, r));
    x = _mm_aesenclast_si128(x, _mm_xor_si128(next, RoundKey(s, kAesRounds)));
    Store(output + kAesBlockBytes * i, _mm_xor_si128(x, next));
  }
  const uint32_t* s = ForThisBatch(schedule);
  for (int r = 1; r < kAesRounds; ++r) x = _mm_aesenc_si128(x, RoundKey(s, r));
  Store(output + kAesBlockBytes * (blocks - 1), _mm_aesenclast_si128(x, RoundKey(s, kAesRounds)));
  ClearVectorRegisters();
}

// Eight blocks at a time keep the AES unit busy, one to each register of
// the eight that 32-bit x86 has, with the round keys read from memory where
// they are used: no state of a block in flight ever needs a place in the
// frame, where nothing would wipe it. Each block's preceding ciphertext is
// read from the input as it is needed, last block first, so that in place no
// store ever covers a block still to be read; the last block itself, the
// next batch's chain, is copied aside before any store.
// The batches of a call: |blocks| / 8 of them. Returns the number of blocks
// done, and leaves the last ciphertext block, the chain of the blocks after
// them, in |next|.
[[gnu::noinline]] ENCRYPTION_AESNI size_t AesNiDecryptBatches(const uint32_t* schedule,
                                                              const uint8_t* chain,
                                                              const uint8_t* input, uint8_t* output,
                                                              size_t blocks, uint8_t* next) {
  __m128i previous = Load(chain);
  __m128i keys[kAesRounds + 1];
  LoadRoundKeys(schedule, keys);
  size_t i = 0;
  for (; i + 8 <= blocks; i += 8) {
    const __m128i* k = ForThisBatch(keys);
    const uint8_t* in = input + kAesBlockBytes * i;
    uint8_t* out = output + kAesBlockBytes * i;
    const __m128i last = Load(in + kAesBlockBytes * 7);
    __m128i x[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) x[j] = _mm_xor_si128(Load(in + kAesBlockBytes * j), k[0]);
    for (int r = 1; r < kAesRounds; ++r) {
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) x[j] = _mm_aesdec_si128(x[j], k[r]);
    }
#pragma GCC unroll 7
    for (int j = 7; j > 0; --j) {
      Store(out + kAesBlockBytes * j, _mm_xor_si128(_mm_aesdeclast_si128(x[j], k[kAesRounds]),
                                                    Load(in + kAesBlockBytes * (j - 1))));
    }
    Store(out, _mm_xor_si128(_mm_aesdeclast_si128(x[0], k[kAesRounds]), previous));
    previous = last;
  }
  WipeRoundKeys(keys);
  Store(next, previous);
  ClearVectorRegisters();
  return i;
}

// One block at a time, for calls of fewer than eight and for what batches
// leave.
ENCRYPTION_AESNI inline void AesNiDecryptBlocks(const uint32_t* schedule, const uint8_t* chain,
                                                const uint8_t* input, uint8_t* output,
                                                size_t blocks) {
  __m128i previous = Load(chain);
  for (size_t i = 0; i < blocks; ++i) {
    const uint32_t* s = ForThisBatch(schedule);
    const __m128i c = Load(input + kAesBlockBytes * i);
    __m128i x = _mm_xor_si128(c, RoundKey(s, 0));
    for (int r = 1; r < kAesRounds; ++r) x = _mm_aesdec_si128(x, RoundKey(s, r));
    Store(output + kAesBlockBytes * i,
          _mm_xor_si128(_mm_aesdeclast_si128(x, RoundKey(s, kAesRounds)), previous));
    previous = c;
  }
  ClearVectorRegisters();
}

// Two blocks to each of twelve registers (of sixteen; of eight on 32-bit
// x86, seven): enough blocks in flight to cover the instructions' latency,
// with the round keys read from memory where it uses them. The rest go on
// AES-NI. Each pair's preceding ciphertext is read from the input as it is
// needed, last pair first, so that in place no store ever covers a block
// still to be read. VZEROALL clears every register whole, upper halves
// included, before the SSE code of the AES-NI engine runs.
#if defined(__x86_64__)
constexpr int kPairs = 12;
#else
constexpr int kPairs = 7;
#endif

[[gnu::noinline]] ENCRYPTION_VAES size_t VaesDecryptBatches(const uint32_t* schedule,
                                                            const uint8_t* chain,
                                                            const uint8_t* input, uint8_t* output,
                                                            size_t blocks, uint8_t* next) {
  __m256i keys[kAesRounds + 1];
  LoadRoundKeys(schedule, keys);
  __m128i previous = Load(chain);
  size_t i = 0;
  for (; i + 2 * kPairs <= blocks; i += 2 * kPairs) {
    const __m256i* k = ForThisBatch(keys);
    const uint8_t* in = input + kAesBlockBytes * i;
    uint8_t* out = output + kAesBlockBytes * i;
    __m256i x[kPairs];
#pragma GCC unroll 12
    for (int j = 0; j < kPairs; ++j) {
      x[j] =
          _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j)), k[0]);
    }
#pragma GCC unroll 9
    for (int r = 1; r < kAesRounds; ++r) {
#pragma GCC unroll 12
      for (int j = 0; j < kPairs; ++j) x[j] = _mm256_aesdec_epi128(x[j], k[r]);
    }
    const __m128i first = Load(in), last = Load(in + kAesBlockBytes * (2 * kPairs - 1));
#pragma GCC unroll 11
    for (int j = kPairs - 1; j > 0; --j) {
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j - 16));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j),
                          _mm256_xor_si256(_mm256_aesdeclast_epi128(x[j], k[kAesRounds]), before));
    }
    const __m256i before = _mm256_inserti128_si256(_mm256_castsi128_si256(previous), first, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_xor_si256(_mm256_aesdeclast_epi128(x[0], k[kAesRounds]), before));
    previous = last;
  }
  WipeRoundKeys(keys);
  Store(next, previous);
  _mm256_zeroall();
  return i;
}

// Where vector registers are few (eight on 32-bit x86), the compiler keeps
// some states of the blocks in flight in the batch functions' frames, and
// two states of the same round give the round key back. After a call that
// ran batches, the stack where their frame lay is zeroed: an area of more
// than twice its depth, with vector stores (volatile, so that the compiler
// keeps them), where a call of the runtime's memset may be slow. Where
// registers suffice (x86-64), none is kept there and nothing is wiped.
constexpr bool kFewVectorRegisters = sizeof(void*) == 4;
constexpr size_t kBatchFrameBytes = 1024;

[[gnu::noinline]] ENCRYPTION_AESNI void WipeBatchFrame() {
  __m128i area[kBatchFrameBytes / sizeof(__m128i)];
  volatile __m128i* v = area;
  for (size_t i = 0; i < kBatchFrameBytes / sizeof(__m128i); ++i) v[i] = _mm_setzero_si128();
}

ENCRYPTION_AESNI void AesNiDecrypt(const uint32_t* schedule, const uint8_t* chain,
                                   const uint8_t* input, uint8_t* output, size_t blocks) {
  if (blocks < 8) return AesNiDecryptBlocks(schedule, chain, input, output, blocks);
  uint8_t next[kAesBlockBytes];
  const size_t done = AesNiDecryptBatches(schedule, chain, input, output, blocks, next);
  if (kFewVectorRegisters) WipeBatchFrame();
  AesNiDecryptBlocks(schedule, next, input + kAesBlockBytes * done, output + kAesBlockBytes * done,
                     blocks - done);
}

// The wide batches, then the AES-NI engine for what they leave (in batches of
// eight as long as there are eight). Only the batches run on AVX code: short
// calls stay on the AES-NI engine's, inlined here.
ENCRYPTION_AESNI void VaesDecrypt(const uint32_t* schedule, const uint8_t* chain,
                                  const uint8_t* input, uint8_t* output, size_t blocks) {
  if (blocks < 2 * kPairs) return AesNiDecrypt(schedule, chain, input, output, blocks);
  uint8_t next[kAesBlockBytes];
  const size_t done = VaesDecryptBatches(schedule, chain, input, output, blocks, next);
  if (kFewVectorRegisters) WipeBatchFrame();
  AesNiDecrypt(schedule, next, input + kAesBlockBytes * done, output + kAesBlockBytes * done,
               blocks - done);
}

const CbcEngine kAesNiEngine = {"aes-ni", AesNiExpandKey, AesNiEncrypt, AesNiDecrypt};
// CBC encryption is one chain: wider registers cannot help it.
const CbcEngine kVaesEngine = {"vaes-256", AesNiExpandKey, AesNiEncrypt, VaesDecrypt};

}  // namespace

std::vector<const CbcEngine*> HardwareCbcEngines(const platform::CpuFeatures& cpu) {
  std::vector<const CbcEngine*> engines;
  if (cpu.aes) engines.push_back(&kAesNiEngine);
  if (cpu.aes && cpu.vaes256) engines.push_back(&kVaesEngine);
  return engines;
}
