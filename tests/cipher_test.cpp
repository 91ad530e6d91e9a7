// The block cipher against FIPS-197 and against the definitions of its tables.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bytes.h"
#include "cipher/aes128.h"
#include "cipher/aes_tables.h"
#include "cipher/cbc.h"
#include "platform/cpu_features.h"

namespace {

using Schedule = std::array<uint32_t, kScheduleWords>;

// Zero-initialising the array matters beyond tidiness: expansion fills 44 words, and the schedule
// test below checks that the rest are still zero. The check is EXPECT rather than ASSERT because
// gtest's ASSERT macros return without a value, so they compile only in void functions.
Schedule EncryptSchedule(const Bytes& key) {
  Schedule w{};
  EXPECT_EQ(ExpandEncryptKey(w.data(), key.data()), 10);
  return w;
}

Schedule DecryptSchedule(const Bytes& key) {
  Schedule w{};
  EXPECT_EQ(ExpandDecryptKey(w.data(), key.data()), 10);
  return w;
}

// GF(2^8) product by the schoolbook method, independent of the tables.
uint8_t SlowMul(uint8_t a, uint8_t b) {
  // Carry-less product before reduction; with 8-bit inputs its highest possible bit is 14.
  unsigned product = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if ((b >> bit) & 1) product ^= unsigned{a} << bit;
  }
  // Reduction must run from the top bit down, since cancelling a high bit can set lower bits that
  // are still above 7. For 0x80 times 2 the product is 0x100; bit 8 is set, so XOR with 0x11b
  // leaves 0x1b.
  for (int bit = 15; bit >= 8; --bit) {
    if ((product >> bit) & 1) product ^= 0x11bu << (bit - 8);
  }
  return static_cast<uint8_t>(product);
}

// Finds the field inverse by exhaustive search, then applies the affine step bit by bit. Zero has
// no inverse and keeps 0, giving 0x63. For x = 1 the inverse is 1, which sets bits 0 to 4 of the
// mask, so the result is 0x63 ^ 0x1f = 0x7c.
uint8_t SlowSbox(uint8_t x) {
  uint8_t inverse = 0;
  for (int y = 1; y < 256 && x != 0; ++y) {
    if (SlowMul(x, static_cast<uint8_t>(y)) == 1) inverse = static_cast<uint8_t>(y);
  }
  uint8_t s = 0x63;
  for (int i = 0; i < 8; ++i) {
    const int bit = ((inverse >> i) ^ (inverse >> ((i + 4) % 8)) ^ (inverse >> ((i + 5) % 8)) ^
                     (inverse >> ((i + 6) % 8)) ^ (inverse >> ((i + 7) % 8))) &
                    1;
    s = static_cast<uint8_t>(s ^ (bit << i));
  }
  return s;
}

// The first byte is the most significant, the order in which the tables and the schedule words are
// compared.
uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}

// Multiplies one column by the inverse MixColumns matrix, with row 0 in the top byte. Each row is
// the one above it rotated right by one place.
uint32_t InvMixColumn(uint32_t v) {
  const uint8_t a = static_cast<uint8_t>(v >> 24), b = static_cast<uint8_t>(v >> 16),
                c = static_cast<uint8_t>(v >> 8), d = static_cast<uint8_t>(v);
  return Word(SlowMul(a, 14) ^ SlowMul(b, 11) ^ SlowMul(c, 13) ^ SlowMul(d, 9),
              SlowMul(a, 9) ^ SlowMul(b, 14) ^ SlowMul(c, 11) ^ SlowMul(d, 13),
              SlowMul(a, 13) ^ SlowMul(b, 9) ^ SlowMul(c, 14) ^ SlowMul(d, 11),
              SlowMul(a, 11) ^ SlowMul(b, 13) ^ SlowMul(c, 9) ^ SlowMul(d, 14));
}

// Zero is handled apart because shifting a 32-bit value by 32 is undefined, and the table test
// does ask for a rotation by 0.
uint32_t Rotr(uint32_t w, int bits) {
  return bits == 0 ? w : (w >> bits) | (w << (32 - bits));
}

TEST(CipherTables, MatchTheirDefinitions) {
  using namespace aes_tables;
  uint8_t inverse[256];
  // Inverts the S-box by storing each input at its output, so inverse[0x63] is 0. The S-box is a
  // permutation, so every slot gets filled.
  for (int x = 0; x < 256; ++x)
    inverse[SlowSbox(static_cast<uint8_t>(x))] = static_cast<uint8_t>(x);
  const WordTable* encrypt[] = {&kEncrypt0, &kEncrypt1, &kEncrypt2, &kEncrypt3};
  const WordTable* decrypt[] = {&kDecrypt0, &kDecrypt1, &kDecrypt2, &kDecrypt3};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = SlowSbox(static_cast<uint8_t>(x));
    const uint8_t si = inverse[x];
    ASSERT_EQ(kSbox[x], s) << x;
    ASSERT_EQ(kSboxReplicated[x], Word(s, s, s, s)) << x;
    ASSERT_EQ(kInverseSboxReplicated[x], Word(si, si, si, si)) << x;
    // S-box output times the MixColumns coefficients 2, 1, 1, 3. Entry 0 has s = 0x63, so e is
    // 0xc66363a5, and table 1 must hold it rotated by one byte, 0xa5c66363.
    const uint32_t e = Word(SlowMul(s, 2), s, s, SlowMul(s, 3));
    const uint32_t d = Word(SlowMul(si, 14), SlowMul(si, 9), SlowMul(si, 13), SlowMul(si, 11));
    for (int r = 0; r < 4; ++r) {
      ASSERT_EQ((*encrypt[r])[x], Rotr(e, 8 * r)) << "table " << r << " entry " << x;
      ASSERT_EQ((*decrypt[r])[x], Rotr(d, 8 * r)) << "table " << r << " entry " << x;
    }
  }
  // Each constant is the field double of the one before, so 0x80 is followed by 0x1b. They sit in
  // the top byte of the word.
  const uint8_t rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(kRoundConstants[k], uint32_t{rcon[k]} << 24);
}

// FIPS-197 Appendix A.1: the expansion of 2b7e1516 28aed2a6 abf71588 09cf4f3c.
TEST(KeyExpansion, Fips197AppendixA1) {
  const uint32_t expected[44] = {
      0x2b7e1516, 0x28aed2a6, 0xabf71588, 0x09cf4f3c, 0xa0fafe17, 0x88542cb1, 0x23a33939,
      0x2a6c7605, 0xf2c295f2, 0x7a96b943, 0x5935807a, 0x7359f67f, 0x3d80477d, 0x4716fe3e,
      0x1e237e44, 0x6d7a883b, 0xef44a541, 0xa8525b7f, 0xb671253b, 0xdb0bad00, 0xd4d1c6f8,
      0x7c839d87, 0xcaf2b8bc, 0x11f915bc, 0x6d88a37a, 0x110b3efd, 0xdbf98641, 0xca0093fd,
      0x4e54f70e, 0x5f5fc9f3, 0x84a64fb2, 0x4ea6dc4f, 0xead27321, 0xb58dbad2, 0x312bf560,
      0x7f8d292f, 0xac7766f3, 0x19fadc21, 0x28d12941, 0x575c006e, 0xd014f9a8, 0xc9ee2589,
      0xe13f0cc8, 0xb6630ca6};
  const Schedule w = EncryptSchedule(FromHex("2b7e151628aed2a6abf7158809cf4f3c"));
  for (int i = 0; i < 44; ++i) EXPECT_EQ(w[i], expected[i]) << "w[" << i << "]";
}

TEST(KeyExpansion, DecryptionScheduleIsTheEquivalentInverseCipher) {
  for (const char* hex : {"2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
                          "00000000000000000000000000000000"}) {
    SCOPED_TRACE(hex);
    const Bytes key = FromHex(hex);
    const Schedule e = EncryptSchedule(key);
    const Schedule d = DecryptSchedule(key);
    // The outer round keys trade places without InvMixColumns: d[0..3] is e[40..43] and d[40..43]
    // is e[0..3]. Words keep their order inside a round key.
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(d[j], e[40 + j]);
      EXPECT_EQ(d[40 + j], e[j]);
      EXPECT_EQ(e[j], Word(key[4 * j], key[4 * j + 1], key[4 * j + 2], key[4 * j + 3]));
    }
    // Round key r is InvMixColumns of encryption round key 10 - r; round key
    // 5 stays in place.
    for (int r = 1; r <= 9; ++r) {
      for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(d[4 * r + j], InvMixColumn(e[4 * (10 - r) + j])) << "round key " << r;
      }
    }
    // The room for longer keys is never written.
    for (int i = 44; i < kScheduleWords; ++i) {
      EXPECT_EQ(e[i], 0u);
      EXPECT_EQ(d[i], 0u);
    }
  }
}

// All values are hex text. Expected results are compared as strings with what Hex prints, so new
// entries must use the same spelling.
struct BlockVector {
  const char* source;
  const char* key;
  const char* plaintext;
  const char* ciphertext;
};

// The in-place test uses entry 0, so reordering changes what it covers.
const BlockVector kBlockVectors[] = {
    {"FIPS-197 Appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"FIPS-197 Appendix C.1", "000102030405060708090a0b0c0d0e0f",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"all-zero key and block", "00000000000000000000000000000000",
     "00000000000000000000000000000000", "66e94bd4ef8a2c3b884cfa59ca342b2e"},
};

TEST(BlockCipher, KnownAnswersBothWays) {
  for (const BlockVector& v : kBlockVectors) {
    SCOPED_TRACE(v.source);
    const Bytes key = FromHex(v.key), plain = FromHex(v.plaintext), cipher = FromHex(v.ciphertext);
    const Schedule e = EncryptSchedule(key), d = DecryptSchedule(key);
    Bytes out(16);
    EncryptBlock(e.data(), kAesRounds, plain.data(), out.data());
    EXPECT_EQ(Hex(out), v.ciphertext);
    // Decrypts the published ciphertext rather than the output above, so a fault in encryption
    // cannot hide or cause one here.
    DecryptBlock(d.data(), kAesRounds, cipher.data(), out.data());
    EXPECT_EQ(Hex(out), v.plaintext);
  }
}

// In place and at odd addresses: no block is read after its output is
// written, and no word load assumes alignment.
TEST(BlockCipher, InPlaceAndUnaligned) {
  const BlockVector& v = kBlockVectors[0];
  const Bytes key = FromHex(v.key);
  const Schedule e = EncryptSchedule(key), d = DecryptSchedule(key);
  for (size_t offset = 0; offset < 4; ++offset) {
    SCOPED_TRACE(offset);
    // Room for 16 bytes at the largest offset, 3. Four consecutive offsets cover every alignment
    // modulo 4, wherever the buffer itself lands.
    uint8_t buffer[20];
    std::memcpy(buffer + offset, FromHex(v.plaintext).data(), 16);
    EncryptBlock(e.data(), kAesRounds, buffer + offset, buffer + offset);
    EXPECT_EQ(Hex(buffer + offset, 16), v.ciphertext);
    DecryptBlock(d.data(), kAesRounds, buffer + offset, buffer + offset);
    EXPECT_EQ(Hex(buffer + offset, 16), v.plaintext);
  }
}

TEST(BlockCipher, RandomKeysRoundTrip) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(20261218);
  for (int i = 0; i < 200; ++i) {
    const Bytes key = RandomBytes(rng, 16), plain = RandomBytes(rng, 16);
    const Schedule e = EncryptSchedule(key), d = DecryptSchedule(key);
    Bytes cipher(16), back(16);
    EncryptBlock(e.data(), kAesRounds, plain.data(), cipher.data());
    DecryptBlock(d.data(), kAesRounds, cipher.data(), back.data());
    ASSERT_EQ(Hex(back), Hex(plain)) << "key " << Hex(key);
    // A pair of functions that merely copied their input would also pass the round trip; this
    // rules that out.
    ASSERT_NE(Hex(cipher), Hex(plain));
  }
}

// Every engine gives the table engine's bytes, for chains of every length up to
// past several batches of the widest engine, apart and in place.
TEST(CbcEngines, AgreeWithTheTableEngine) {
  const std::vector<const CbcEngine*> engines = AvailableCbcEngines();
  // The table engine is the reference for the others, and being in the list it also goes through
  // the in-place checks itself.
  ASSERT_EQ(engines.front(), &kTableCbcEngine);
  std::mt19937 rng(8);
  const Bytes key = RandomBytes(rng, 16);
  const Schedule e = EncryptSchedule(key), d = DecryptSchedule(key);
  for (size_t blocks = 0; blocks <= 70; ++blocks) {
    const Bytes plain = RandomBytes(rng, 16 * blocks), chain = RandomBytes(rng, 16);
    Bytes cipher(plain.size()), back(plain.size());
    kTableCbcEngine.encrypt(e.data(), chain.data(), plain.data(), cipher.data(), blocks);
    kTableCbcEngine.decrypt(d.data(), chain.data(), cipher.data(), back.data(), blocks);
    // The reference must invert itself before anything is compared with it.
    ASSERT_EQ(back, plain) << blocks;
    for (const CbcEngine* engine : engines) {
      SCOPED_TRACE(testing::Message() << engine->name << ", " << blocks << " blocks");
      Bytes out(plain.size());
      engine->encrypt(e.data(), chain.data(), plain.data(), out.data(), blocks);
      ASSERT_EQ(Hex(out), Hex(cipher));
      engine->decrypt(d.data(), chain.data(), cipher.data(), out.data(), blocks);
      ASSERT_EQ(Hex(out), Hex(plain));
      Bytes same = plain;  // in place
      engine->encrypt(e.data(), chain.data(), same.data(), same.data(), blocks);
      ASSERT_EQ(Hex(same), Hex(cipher));
      // In-place decryption is the delicate case: CBC needs each ciphertext block again for the
      // next plaintext block, so an engine must keep it before overwriting it.
      engine->decrypt(d.data(), chain.data(), same.data(), same.data(), blocks);
      ASSERT_EQ(Hex(same), Hex(plain));
    }
  }
}

// Start-up takes the best engine the processor has, and the table engine when
// the processor's AES instructions are masked (or the build has none).
TEST(CbcEngines, ChosenFromTheProcessor) {
  const platform::CpuFeatures cpu = platform::DetectCpuFeatures();
  const std::vector<const CbcEngine*> hardware = HardwareCbcEngines(cpu);
  std::printf("processor: AES %s, 256-bit AES %s; start-up chose the %s path\n",
              cpu.aes ? "yes" : "no", cpu.vaes256 ? "yes" : "no", BestCbcEngine(cpu).name);
  // The hardware list is expected to run from weakest to strongest, so its last entry is the
  // choice. Addresses are compared, so it must be the same engine object.
  EXPECT_EQ(&BestCbcEngine(cpu), hardware.empty() ? &kTableCbcEngine : hardware.back());
  if (cpu.aes) {
    EXPECT_STRNE(BestCbcEngine(cpu).name, "table");
  }
  EXPECT_EQ(&ActiveCbcEngine(), &BestCbcEngine(cpu));

  platform::CpuFeatures masked = cpu;
  // Only this flag is cleared. Where vaes256 stays set, it must not be enough to select a hardware
  // engine.
  masked.aes = false;
  EXPECT_EQ(&BestCbcEngine(masked), &kTableCbcEngine);
  EXPECT_EQ(&BestCbcEngine(platform::CpuFeatures{}), &kTableCbcEngine);
  if (cpu.vaes256) {
    masked = cpu;
    // Without the 256-bit instructions but with AES still reported, the choice must step down one
    // engine, not all the way to the table.
    masked.vaes256 = false;
    EXPECT_STREQ(BestCbcEngine(masked).name, "aes-ni");
  }
}

}  // namespace
