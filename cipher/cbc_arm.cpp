// The hardware engine for 64-bit ARM: the AES instructions of the ARMv8
// Cryptography Extensions. The rest of the build targets plain ARMv8-A, so
// only these functions are compiled for them, and they run only where the
// processor reports them.
//
// AESE is AddRoundKey then SubBytes and ShiftRows, and AESMC is MixColumns:
// a round of the cipher starts with the round key before it, so the first
// round key goes into the first AESE and the last is added by an exclusive
// or. AESD and AESIMC are the same for the equivalent inverse cipher, and
// take the decryption schedule as it is, in the order of use. Each AESE (or
// AESD) is followed at once by its AESMC (AESIMC) on the same register: many
// cores fuse the pair into one operation.
//
// The instructions take the round keys as bytes in the cipher's order, and
// the schedules hold big-endian words in the machine's order: each round key
// is loaded with its words' bytes reversed, and stored likewise.
//
// A round key left behind gives the cipher key back (any one round key does,
// as the expansion runs backwards), so none may outlive the call. The
// architecture's 32 vector registers hold all eleven round keys beside the
// blocks in flight: each engine function loads them once, into registers only,
// and the compiler has no need to keep them in its frame (where nothing
// would wipe them; unoptimized code, which keeps every value there, does not
// hold to this). Whoever changes these functions, the size of the
// decryption batch most of all, should check the generated code for stores
// of vector registers to the stack: the only ones are the caller's d8-d15,
// saved on entry. Before it returns, each engine function zeroes every vector
// register.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "cipher/aes128.h"
#include "cipher/cbc.h"
#include "platform/cpu_features.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the schedules' words are reversed into the cipher's byte order on load");

#define ENCRYPTION_ARMV8_AES __attribute__((target("+crypto")))

namespace {

using RoundKeys = uint8x16_t[kAesRounds + 1];

ENCRYPTION_ARMV8_AES inline uint8x16_t Load(const uint8_t* p) {
  return vld1q_u8(p);
}

ENCRYPTION_ARMV8_AES inline void Store(uint8_t* p, uint8x16_t v) {
  vst1q_u8(p, v);
}

// Round key |r| of |schedule|, in the cipher's byte order.
ENCRYPTION_ARMV8_AES inline uint8x16_t LoadRoundKey(const uint32_t* schedule, int r) {
  return vrev32q_u8(vreinterpretq_u8_u32(vld1q_u32(schedule + 4 * r)));
}

ENCRYPTION_ARMV8_AES inline void StoreRoundKey(uint32_t* schedule, int r, uint8x16_t key) {
  vst1q_u32(schedule + 4 * r, vreinterpretq_u32_u8(vrev32q_u8(key)));
}

// All of them, once per call. The loops here and below are unrolled whole,
// so that every key is a register of its own rather than an array in the
// frame.
ENCRYPTION_ARMV8_AES inline void LoadRoundKeys(const uint32_t* schedule, RoundKeys& keys) {
#pragma GCC unroll 11
  for (int r = 0; r <= kAesRounds; ++r) keys[r] = LoadRoundKey(schedule, r);
}

// Zeroes the 32 vector registers. AAPCS64 keeps the low halves of v8-v15
// for the caller: their clobbers make the compiler save the caller's values
// on entry and restore them after this, which writes the low halves only
// and zeroes the rest, and those values are no key. The memory clobber keeps
// every store of the call's results before it, so that none waits in a
// register to be cleared.
ENCRYPTION_ARMV8_AES inline void ClearVectorRegisters() {
  asm volatile(
      "movi v0.2d, #0\n\tmovi v1.2d, #0\n\tmovi v2.2d, #0\n\tmovi v3.2d, #0\n\t"
      "movi v4.2d, #0\n\tmovi v5.2d, #0\n\tmovi v6.2d, #0\n\tmovi v7.2d, #0\n\t"
      "movi v8.2d, #0\n\tmovi v9.2d, #0\n\tmovi v10.2d, #0\n\tmovi v11.2d, #0\n\t"
      "movi v12.2d, #0\n\tmovi v13.2d, #0\n\tmovi v14.2d, #0\n\tmovi v15.2d, #0\n\t"
      "movi v16.2d, #0\n\tmovi v17.2d, #0\n\tmovi v18.2d, #0\n\tmovi v19.2d, #0\n\t"
      "movi v20.2d, #0\n\tmovi v21.2d, #0\n\tmovi v22.2d, #0\n\tmovi v23.2d, #0\n\t"
      "movi v24.2d, #0\n\tmovi v25.2d, #0\n\tmovi v26.2d, #0\n\tmovi v27.2d, #0\n\t"
      "movi v28.2d, #0\n\tmovi v29.2d, #0\n\tmovi v30.2d, #0\n\tmovi v31.2d, #0" ::
          : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13",
            "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25",
            "v26", "v27", "v28", "v29", "v30", "v31", "memory");
}

// The key expansion with the S-box of the AES unit: no load depends on the
// key. RotWord of the last word is put in every column by a byte
// permutation (TBL, on registers); with the columns alike, ShiftRows has
// nothing to move, and AESE on a zero round key is SubBytes alone.
ENCRYPTION_ARMV8_AES inline uint8x16_t NextRoundKey(uint8x16_t key, uint8_t roundConstant) {
  const uint8x16_t rotateLastWord = vreinterpretq_u8_u32(vdupq_n_u32(0x0c0f0e0d));  // 13 14 15 12
  const uint8x16_t zero = vdupq_n_u8(0);
  const uint8x16_t word = veorq_u8(
      vaeseq_u8(vqtbl1q_u8(key, rotateLastWord), zero),
      vreinterpretq_u8_u32(vdupq_n_u32(roundConstant)));  // the constant in each first byte
  key = veorq_u8(key, vextq_u8(zero, key, 12));           // each word takes in those before it
  key = veorq_u8(key, vextq_u8(zero, key, 8));
  return veorq_u8(key, word);
}

// Each round key is written to both schedules as soon as it is made (the
// decryption schedule takes it through AESIMC, in the reverse order).
ENCRYPTION_ARMV8_AES void Armv8ExpandKey(const uint8_t* key, uint32_t* encrypt, uint32_t* decrypt) {
  constexpr uint8_t kRoundConstants[kAesRounds] = {0x01, 0x02, 0x04, 0x08, 0x10,
                                                   0x20, 0x40, 0x80, 0x1b, 0x36};
  uint8x16_t k = Load(key);
  StoreRoundKey(encrypt, 0, k);
  StoreRoundKey(decrypt, kAesRounds, k);
#pragma GCC unroll 10
  for (int r = 1; r <= kAesRounds; ++r) {
    k = NextRoundKey(k, kRoundConstants[r - 1]);
    StoreRoundKey(encrypt, r, k);
    StoreRoundKey(decrypt, kAesRounds - r, r == kAesRounds ? k : vaesimcq_u8(k));
  }
  ClearVectorRegisters();
}

// The ten rounds of the cipher but the last AddRoundKey.
ENCRYPTION_ARMV8_AES inline uint8x16_t EncryptRounds(uint8x16_t x, const RoundKeys& k) {
#pragma GCC unroll 9
  for (int r = 0; r < kAesRounds - 1; ++r) x = vaesmcq_u8(vaeseq_u8(x, k[r]));
  return vaeseq_u8(x, k[kAesRounds - 1]);
}

// |v| as a value that the compiler cannot see into, at no cost: it keeps an
// exclusive or with |v| whole instead of taking it apart and joining the
// parts otherwise.
inline uint8x16_t Opaque(uint8x16_t v) {
  asm("" : "+w"(v));
  return v;
}

// Each block waits on the one before, so the wait holds the AES
// instructions and one exclusive or. With y the result of the last AESE,
// block i's ciphertext is c[i] = y ^ k[10], and for n = k[10] ^ p[i+1]:
//   y ^ n = c[i] ^ p[i+1], the next block's input to its first AESE (which
//   adds k[0] itself); and c[i] = (y ^ n) ^ p[i+1], computed off the wait.
// Left to itself, the compiler sees that c[i] = y ^ k[10] and chains the
// next block on that, a second exclusive or on the wait: n passes through
// Opaque.
ENCRYPTION_ARMV8_AES void Armv8Encrypt(const uint32_t* schedule, const uint8_t* chain,
                                       const uint8_t* input, uint8_t* output, size_t blocks) {
  if (blocks == 0) return;
  RoundKeys k;
  LoadRoundKeys(schedule, k);
  uint8x16_t x = veorq_u8(Load(input), Load(chain));
  for (size_t i = 1; i < blocks; ++i) {
    const uint8x16_t next = Load(input + kAesBlockBytes * i);
    x = veorq_u8(EncryptRounds(x, k), Opaque(veorq_u8(next, k[kAesRounds])));
    Store(output + kAesBlockBytes * (i - 1), veorq_u8(x, next));
  }
  Store(output + kAesBlockBytes * (blocks - 1), veorq_u8(EncryptRounds(x, k), k[kAesRounds]));
  ClearVectorRegisters();
}

// The same for the inverse cipher.
ENCRYPTION_ARMV8_AES inline uint8x16_t DecryptRounds(uint8x16_t x, const RoundKeys& k) {
#pragma GCC unroll 9
  for (int r = 0; r < kAesRounds - 1; ++r) x = vaesimcq_u8(vaesdq_u8(x, k[r]));
  return vaesdq_u8(x, k[kAesRounds - 1]);
}

// The blocks of a decryption do not wait on each other: eight at a time keep
// the AES unit busy. With their ciphertexts, the keys and the block before,
// they take 28 of the 32 registers. Each batch is loaded whole before any of
// it is stored, so that output may be the input.
constexpr int kBatch = 8;

ENCRYPTION_ARMV8_AES void Armv8Decrypt(const uint32_t* schedule, const uint8_t* chain,
                                       const uint8_t* input, uint8_t* output, size_t blocks) {
  if (blocks == 0) return;
  RoundKeys k;
  LoadRoundKeys(schedule, k);
  uint8x16_t previous = Load(chain);
  size_t i = 0;
  for (; i + kBatch <= blocks; i += kBatch) {
    uint8x16_t c[kBatch], x[kBatch];
#pragma GCC unroll 8
    for (int j = 0; j < kBatch; ++j) {
      c[j] = Load(input + kAesBlockBytes * (i + static_cast<size_t>(j)));
      x[j] = c[j];
    }
#pragma GCC unroll 9
    for (int r = 0; r < kAesRounds - 1; ++r) {
#pragma GCC unroll 8
      for (int j = 0; j < kBatch; ++j) x[j] = vaesimcq_u8(vaesdq_u8(x[j], k[r]));
    }
#pragma GCC unroll 8
    for (int j = 0; j < kBatch; ++j) {
      x[j] = veorq_u8(veorq_u8(vaesdq_u8(x[j], k[kAesRounds - 1]), k[kAesRounds]),
                      j == 0 ? previous : c[j - 1]);
    }
    previous = c[kBatch - 1];
#pragma GCC unroll 8
    for (int j = 0; j < kBatch; ++j)
      Store(output + kAesBlockBytes * (i + static_cast<size_t>(j)), x[j]);
  }
  for (; i < blocks; ++i) {
    const uint8x16_t c = Load(input + kAesBlockBytes * i);
    Store(output + kAesBlockBytes * i,
          veorq_u8(veorq_u8(DecryptRounds(c, k), k[kAesRounds]), previous));
    previous = c;
  }
  ClearVectorRegisters();
}

const CbcEngine kArmv8AesEngine = {"armv8-aes", Armv8ExpandKey, Armv8Encrypt, Armv8Decrypt};

}  // namespace

std::vector<const CbcEngine*> HardwareCbcEngines(const platform::CpuFeatures& cpu) {
  std::vector<const CbcEngine*> engines;
  if (cpu.aes) engines.push_back(&kArmv8AesEngine);
  return engines;
}
