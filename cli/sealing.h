// The bytes that the command writes: those that the library's file exports
// write for the same content. Sealing is Encrypt over the source's bytes and
// the one zero byte that the library's loader puts after them; opening is
// Decrypt, whose result is the count of bytes to write.

#ifndef ENCRYPTION_CLI_SEALING_H_
#define ENCRYPTION_CLI_SEALING_H_

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

using Bytes = std::vector<uint8_t>;

// One block of the cipher.
using Block = std::array<uint8_t, 16>;

enum class Action { kSeal, kOpen, kVerify };

// The sealed form of |plain|, as PEncryptFile writes it: the N source bytes
// and the zero byte after them, N + 1 bytes sealed into 16 * ((N + 32) / 16).
// False when the library cannot seal (it has no key).
bool SealBytes(const Bytes& plain, Bytes* sealed);

// The bytes that |sealed| opens to, as PDecryptFile writes them, when it is
// a sealed file that opens under the configured key.
std::optional<Bytes> OpenBytes(const Bytes& sealed);

// Whether |content| is a sealed file that opens under the configured key:
// exactly when OpenBytes opens it. Cheap for almost any content: its size
// and its first block rule it out before anything is deciphered.
bool IsSealedFile(const Bytes& content);

// The block |plain| enciphered on its own under the library's key, reached
// through Encrypt alone, so that the key stays inside the library; nullopt
// when the library cannot seal (it has no key).
std::optional<Block> EncipherBlock(const Block& plain);

#endif  // ENCRYPTION_CLI_SEALING_H_
