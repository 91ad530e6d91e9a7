// The constant tables of the table-driven AES: ten tables of 256 words and the
// ten round constants, all computed by the compiler from the definitions in
// FIPS-197, so that no entry can hold a typo and nothing is computed at run
// time. Each table is 1 KiB of read-only data.
//
// Words follow the cipher's byte order: the byte in bits 24-31 is row 0 of a
// state column. An entry of an encryption round table is one column of
// MixColumns applied to a substituted byte; a decryption round table entry is
// the same for InvMixColumns and the inverse S-box. Tables 1 to 3 are table 0
// rotated right by 8, 16 and 24 bits. The replicated tables hold the
// substituted byte in all four positions, so the last round and the key
// expansion place a byte with a mask alone.

#ifndef ENCRYPTION_CIPHER_AES_TABLES_H_
#define ENCRYPTION_CIPHER_AES_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace aes_tables {

using ByteTable = std::array<uint8_t, 256>;
using WordTable = std::array<uint32_t, 256>;

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Xtime(uint8_t b) {
  return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) != 0 ? 0x1b : 0x00));
}

// a * b in GF(2^8), by shift and add.
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b = static_cast<uint8_t>(b >> 1)) {
    if ((b & 1) != 0) product ^= a;
    a = Xtime(a);
  }
  return product;
}

constexpr uint8_t RotateByteLeft(uint8_t b, int bits) {
  return static_cast<uint8_t>((b << bits) | (b >> (8 - bits)));
}

// The S-box: the multiplicative inverse in GF(2^8) (0 maps to 0), followed by
// the affine transformation of FIPS-197 section 5.1.1. Inverses come from the
// powers of the generator 3: if x = 3^i then x^-1 = 3^(255-i).
constexpr ByteTable MakeSbox() {
  ByteTable power{};  // power[i] = 3^i
  ByteTable log{};    // log[3^i] = i
  uint8_t x = 1;
  for (size_t i = 0; i < 255; ++i) {
    power[i] = x;
    log[x] = static_cast<uint8_t>(i);
    x = GfMul(x, 3);
  }
  ByteTable sbox{};
  for (size_t v = 0; v < 256; ++v) {
    const uint8_t inverse = v == 0 ? 0 : power[(255u - log[v]) % 255u];
    sbox[v] =
        static_cast<uint8_t>(inverse ^ RotateByteLeft(inverse, 1) ^ RotateByteLeft(inverse, 2) ^
                             RotateByteLeft(inverse, 3) ^ RotateByteLeft(inverse, 4) ^ 0x63);
  }
  return sbox;
}

constexpr ByteTable MakeInverseSbox(const ByteTable& sbox) {
  ByteTable inverse{};
  for (size_t v = 0; v < 256; ++v) inverse[sbox[v]] = static_cast<uint8_t>(v);
  return inverse;
}

inline constexpr ByteTable kSbox = MakeSbox();
inline constexpr ByteTable kInverseSbox = MakeInverseSbox(kSbox);

constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | uint32_t{b3};
}

constexpr uint32_t RotateRight(uint32_t w, int bits) {
  return bits == 0 ? w : (w >> bits) | (w << (32 - bits));
}

// Entry x: 02*S[x], S[x], S[x], 03*S[x], rotated right by 8 * rotation bits.
constexpr WordTable MakeEncryptTable(int rotation) {
  WordTable table{};
  for (size_t x = 0; x < 256; ++x) {
    const uint8_t s = kSbox[x];
    table[x] = RotateRight(Word(GfMul(s, 2), s, s, GfMul(s, 3)), 8 * rotation);
  }
  return table;
}

// Entry x: 0e*S'[x], 09*S'[x], 0d*S'[x], 0b*S'[x], rotated right by 8 * rotation
// bits, where S' is the inverse S-box.
constexpr WordTable MakeDecryptTable(int rotation) {
  WordTable table{};
  for (size_t x = 0; x < 256; ++x) {
    const uint8_t s = kInverseSbox[x];
    table[x] = RotateRight(Word(GfMul(s, 0x0e), GfMul(s, 0x09), GfMul(s, 0x0d), GfMul(s, 0x0b)),
                           8 * rotation);
  }
  return table;
}

constexpr WordTable MakeReplicated(const ByteTable& box) {
  WordTable table{};
  for (size_t x = 0; x < 256; ++x) table[x] = Word(box[x], box[x], box[x], box[x]);
  return table;
}

// Rcon[1] to Rcon[10]: successive powers of x in the top byte.
constexpr std::array<uint32_t, 10> MakeRoundConstants() {
  std::array<uint32_t, 10> rcon{};
  uint8_t c = 1;
  for (auto& word : rcon) {
    word = uint32_t{c} << 24;
    c = Xtime(c);
  }
  return rcon;
}

// Each direction's five tables lie together, so that the cipher reaches all
// of them from one base address, which leaves registers for the state.
struct TableSet {
  WordTable round[4];
  WordTable box;  // the replicated S-box (or inverse S-box)
};

inline constexpr TableSet kEncryptTables = {
    {MakeEncryptTable(0), MakeEncryptTable(1), MakeEncryptTable(2), MakeEncryptTable(3)},
    MakeReplicated(kSbox)};
inline constexpr TableSet kDecryptTables = {
    {MakeDecryptTable(0), MakeDecryptTable(1), MakeDecryptTable(2), MakeDecryptTable(3)},
    MakeReplicated(kInverseSbox)};

inline constexpr const WordTable& kEncrypt0 = kEncryptTables.round[0];
inline constexpr const WordTable& kEncrypt1 = kEncryptTables.round[1];
inline constexpr const WordTable& kEncrypt2 = kEncryptTables.round[2];
inline constexpr const WordTable& kEncrypt3 = kEncryptTables.round[3];
inline constexpr const WordTable& kSboxReplicated = kEncryptTables.box;

inline constexpr const WordTable& kDecrypt0 = kDecryptTables.round[0];
inline constexpr const WordTable& kDecrypt1 = kDecryptTables.round[1];
inline constexpr const WordTable& kDecrypt2 = kDecryptTables.round[2];
inline constexpr const WordTable& kDecrypt3 = kDecryptTables.round[3];
inline constexpr const WordTable& kInverseSboxReplicated = kDecryptTables.box;

inline constexpr std::array<uint32_t, 10> kRoundConstants = MakeRoundConstants();

// Entry 0 of every table, as FIPS-197's S-box and the MixColumns matrices give
// it: a check that the generators above lay the bytes out as the cipher reads
// them.
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xed && kSbox[0xff] == 0x16);
static_assert(kInverseSbox[0x00] == 0x52 && kInverseSbox[0xed] == 0x53);
static_assert(kEncrypt0[0] == 0xc66363a5 && kEncrypt1[0] == 0xa5c66363);
static_assert(kEncrypt2[0] == 0x63a5c663 && kEncrypt3[0] == 0x6363a5c6);
static_assert(kSboxReplicated[0] == 0x63636363);
static_assert(kDecrypt0[0] == 0x51f4a750 && kDecrypt1[0] == 0x5051f4a7);
static_assert(kDecrypt2[0] == 0xa75051f4 && kDecrypt3[0] == 0xf4a75051);
static_assert(kInverseSboxReplicated[0] == 0x52525252);
static_assert(kRoundConstants[0] == 0x01000000 && kRoundConstants[8] == 0x1b000000 &&
              kRoundConstants[9] == 0x36000000);

}  // namespace aes_tables

#endif  // ENCRYPTION_CIPHER_AES_TABLES_H_
