#include "cipher/aes128.h"

#include "cipher/aes_tables.h"

namespace {

using namespace aes_tables;

// The round functions must become straight-line code in each block function,
// with the state in registers: a call per round would cost more than the
// round itself.
#define ENCRYPTION_INLINE [[gnu::always_inline]] inline

constexpr uint32_t kByte3 = 0xff000000;  // bits 24-31
constexpr uint32_t kByte2 = 0x00ff0000;  // bits 16-23
constexpr uint32_t kByte1 = 0x0000ff00;  // bits 8-15
constexpr uint32_t kByte0 = 0x000000ff;  // bits 0-7

inline uint32_t LoadBigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void StoreBigEndian(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

inline uint32_t Top(uint32_t w) {
  return w >> 24;
}
inline uint32_t Second(uint32_t w) {
  return (w >> 16) & 0xff;
}
inline uint32_t Third(uint32_t w) {
  return (w >> 8) & 0xff;
}
inline uint32_t Bottom(uint32_t w) {
  return w & 0xff;
}

// One full encryption round: SubBytes, ShiftRows and MixColumns as 16 table
// look-ups, then AddRoundKey with |rk|. Output word j takes its bytes from
// state words j, j+1, j+2 and j+3 (mod 4): ShiftRows.
ENCRYPTION_INLINE void EncryptRound(const uint32_t* rk, const uint32_t s[4], uint32_t t[4]) {
  t[0] = rk[0] ^ kEncrypt0[Top(s[0])] ^ kEncrypt1[Second(s[1])] ^ kEncrypt2[Third(s[2])] ^
         kEncrypt3[Bottom(s[3])];
  t[1] = rk[1] ^ kEncrypt0[Top(s[1])] ^ kEncrypt1[Second(s[2])] ^ kEncrypt2[Third(s[3])] ^
         kEncrypt3[Bottom(s[0])];
  t[2] = rk[2] ^ kEncrypt0[Top(s[2])] ^ kEncrypt1[Second(s[3])] ^ kEncrypt2[Third(s[0])] ^
         kEncrypt3[Bottom(s[1])];
  t[3] = rk[3] ^ kEncrypt0[Top(s[3])] ^ kEncrypt1[Second(s[0])] ^ kEncrypt2[Third(s[1])] ^
         kEncrypt3[Bottom(s[2])];
}

// One full round of the equivalent inverse cipher: InvShiftRows takes the
// state words in the opposite rotation (j, j+3, j+2, j+1).
ENCRYPTION_INLINE void DecryptRound(const uint32_t* rk, const uint32_t s[4], uint32_t t[4]) {
  t[0] = rk[0] ^ kDecrypt0[Top(s[0])] ^ kDecrypt1[Second(s[3])] ^ kDecrypt2[Third(s[2])] ^
         kDecrypt3[Bottom(s[1])];
  t[1] = rk[1] ^ kDecrypt0[Top(s[1])] ^ kDecrypt1[Second(s[0])] ^ kDecrypt2[Third(s[3])] ^
         kDecrypt3[Bottom(s[2])];
  t[2] = rk[2] ^ kDecrypt0[Top(s[2])] ^ kDecrypt1[Second(s[1])] ^ kDecrypt2[Third(s[0])] ^
         kDecrypt3[Bottom(s[3])];
  t[3] = rk[3] ^ kDecrypt0[Top(s[3])] ^ kDecrypt1[Second(s[2])] ^ kDecrypt2[Third(s[1])] ^
         kDecrypt3[Bottom(s[0])];
}

// The last round has no MixColumns: the substituted bytes come from the
// replicated table |box|, each masked into its position.
ENCRYPTION_INLINE uint32_t LastRoundWord(const WordTable& box, uint32_t rk, uint32_t a, uint32_t b,
                                         uint32_t c, uint32_t d) {
  return rk ^ (box[Top(a)] & kByte3) ^ (box[Second(b)] & kByte2) ^ (box[Third(c)] & kByte1) ^
         (box[Bottom(d)] & kByte0);
}

// The rounds shared by both directions: the first full round from the state
// into the next state, then two full rounds per pass (there and back, so no
// words are copied), ending with round rounds - 1 in |t|.
template <void (*Round)(const uint32_t*, const uint32_t*, uint32_t*)>
ENCRYPTION_INLINE void FullRounds(const uint32_t*& rk, int32_t rounds, uint32_t s[4],
                                  uint32_t t[4]) {
  Round(rk + 4, s, t);
  rk += 4;
  for (int32_t pass = rounds / 2 - 1; pass > 0; --pass) {
    Round(rk + 4, t, s);
    Round(rk + 8, s, t);
    rk += 8;
  }
  rk += 4;  // the last round key
}

}  // namespace

int32_t ExpandEncryptKey(uint32_t* w, const uint8_t key[kAesKeyBytes]) {
  for (int i = 0; i < 4; ++i) w[i] = LoadBigEndian(key + 4 * i);
  for (size_t k = 0; k < kRoundConstants.size(); ++k) {
    uint32_t* r = w + 4 * k + 4;
    const uint32_t t = r[-1];
    // SubWord(RotWord(t)): the byte of t at bits 16-23 goes to the top, and
    // so on round the word.
    r[0] = r[-4] ^ (kSboxReplicated[Second(t)] & kByte3) ^ (kSboxReplicated[Third(t)] & kByte2) ^
           (kSboxReplicated[Bottom(t)] & kByte1) ^ (kSboxReplicated[Top(t)] & kByte0) ^
           kRoundConstants[k];
    r[1] = r[-3] ^ r[0];
    r[2] = r[-2] ^ r[1];
    r[3] = r[-1] ^ r[2];
  }
  return kAesRounds;
}

int32_t ExpandDecryptKey(uint32_t* w, const uint8_t key[kAesKeyBytes]) {
  const int32_t n = ExpandEncryptKey(w, key);
  for (int32_t i = 0, j = n; i < j; ++i, --j) {
    for (int k = 0; k < 4; ++k) {
      const uint32_t word = w[4 * i + k];
      w[4 * i + k] = w[4 * j + k];
      w[4 * j + k] = word;
    }
  }
  // InvMixColumns without a table of its own: S then the decryption tables'
  // inverse S-box cancel, leaving InvMixColumns of the column.
  for (int32_t i = 4; i < 4 * n; ++i) {
    const uint32_t v = w[i];
    w[i] = kDecrypt0[Bottom(kSboxReplicated[Top(v)])] ^
           kDecrypt1[Bottom(kSboxReplicated[Second(v)])] ^
           kDecrypt2[Bottom(kSboxReplicated[Third(v)])] ^
           kDecrypt3[Bottom(kSboxReplicated[Bottom(v)])];
  }
  return n;
}

void EncryptBlock(const uint32_t* rk, int32_t rounds, const uint8_t* input, uint8_t* output) {
  uint32_t s[4], t[4];
  for (int j = 0; j < 4; ++j) s[j] = LoadBigEndian(input + 4 * j) ^ rk[j];
  FullRounds<EncryptRound>(rk, rounds, s, t);
  StoreBigEndian(output + 0, LastRoundWord(kSboxReplicated, rk[0], t[0], t[1], t[2], t[3]));
  StoreBigEndian(output + 4, LastRoundWord(kSboxReplicated, rk[1], t[1], t[2], t[3], t[0]));
  StoreBigEndian(output + 8, LastRoundWord(kSboxReplicated, rk[2], t[2], t[3], t[0], t[1]));
  StoreBigEndian(output + 12, LastRoundWord(kSboxReplicated, rk[3], t[3], t[0], t[1], t[2]));
}

void DecryptBlock(const uint32_t* rk, int32_t rounds, const uint8_t* input, uint8_t* output) {
  uint32_t s[4], t[4];
  for (int j = 0; j < 4; ++j) s[j] = LoadBigEndian(input + 4 * j) ^ rk[j];
  FullRounds<DecryptRound>(rk, rounds, s, t);
  const WordTable& box = kInverseSboxReplicated;
  StoreBigEndian(output + 0, LastRoundWord(box, rk[0], t[0], t[3], t[2], t[1]));
  StoreBigEndian(output + 4, LastRoundWord(box, rk[1], t[1], t[0], t[3], t[2]));
  StoreBigEndian(output + 8, LastRoundWord(box, rk[2], t[2], t[1], t[0], t[3]));
  StoreBigEndian(output + 12, LastRoundWord(box, rk[3], t[3], t[2], t[1], t[0]));
}
