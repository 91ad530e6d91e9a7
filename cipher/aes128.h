// AES-128 block cipher, FIPS-197, in the table-driven 32-bit form.
//
// This implementation indexes its tables with secret bytes, so it is NOT
// constant-time: code that shares the processor can learn the key through
// cache timing.
//
// A key or block is 16 bytes at any address, read as four big-endian words.
// Key schedules are arrays of words in the machine's own order; only these
// functions read them.
//
// Misuse is not checked for: these are the innermost loops of the cipher.
// A null or too short key, block or schedule is read or written through as
// it is (a fault, or memory beyond it). A schedule that was never expanded
// (the process-wide ones start as zeros) is used as it stands and gives the
// cipher under those words, no error. A round count other than 10, or an
// encryption schedule given to DecryptBlock (or the reverse), gives wrong
// bytes, and one above 14 reads past a schedule area. A key that overlaps
// the schedule being written may be overwritten before it is all read.

#ifndef ENCRYPTION_CIPHER_AES128_H_
#define ENCRYPTION_CIPHER_AES128_H_

#include <cstdint>

inline constexpr int kAesBlockBytes = 16;
inline constexpr int kAesKeyBytes = 16;

// The round count of AES-128. The block functions are defined for no other.
inline constexpr int32_t kAesRounds = 10;

// Room that a schedule area has: enough for 14 rounds, of which AES-128 fills
// the first 44 words (11 round keys) and never writes the rest.
inline constexpr int kScheduleWords = 60;

// ExpandEncryptKey writes the FIPS-197 key expansion w[0..43] of |key| to
// |schedule|, which must hold at least 44 words. Returns the round count, 10.
int32_t ExpandEncryptKey(uint32_t* schedule, const uint8_t key[kAesKeyBytes]);

// ExpandDecryptKey writes the round keys of the equivalent inverse cipher, in
// the order DecryptBlock uses them, to |schedule| (at least 44 words): round
// key r is encryption round key 10 - r, with InvMixColumns applied to round
// keys 1 to 9. Returns the round count, 10.
int32_t ExpandDecryptKey(uint32_t* schedule, const uint8_t key[kAesKeyBytes]);

// EncryptBlock enciphers the 16 bytes at |input| into |output| with an
// encryption schedule. It reads the whole input before it writes, so |input|
// and |output| may be the same block, or overlap in any way.
void EncryptBlock(const uint32_t* schedule, int32_t rounds, const uint8_t* input, uint8_t* output);

// DecryptBlock deciphers the 16 bytes at |input| into |output| with a
// decryption schedule. |input| and |output| may be the same block, or overlap
// in any way: the whole input is read first.
void DecryptBlock(const uint32_t* schedule, int32_t rounds, const uint8_t* input, uint8_t* output);

#endif  // ENCRYPTION_CIPHER_AES128_H_
