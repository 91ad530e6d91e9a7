// CBC over whole 16-byte blocks, on each way that this machine can run it.
//
// The table path is the portable reference: EncryptBlock and DecryptBlock of
// aes128.h, one block at a time. Where the processor has AES instructions,
// the hardware paths run the same chains on them, from the same two key
// schedules, and give the very same bytes; they touch no memory that depends
// on the key, so unlike the table path they leak nothing through the cache.
// The fastest path that the processor has is chosen once, at load.

#ifndef ENCRYPTION_CIPHER_CBC_H_
#define ENCRYPTION_CIPHER_CBC_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/cpu_features.h"

struct CbcPath {
  const char* name;  // "table", "aes-ni", "vaes-256", "armv8-aes"
  // Writes both schedules of the 16-byte |key|, in the words that
  // ExpandEncryptKey and ExpandDecryptKey of aes128.h write: every path
  // reads the schedules that any path made.
  void (*expandKey)(const uint8_t* key, uint32_t* encryptSchedule, uint32_t* decryptSchedule);
  // Enciphers |blocks| blocks of |input| into |output| as one chain that
  // follows |chain| (the starting value, or the ciphertext block before).
  void (*encrypt)(const uint32_t* schedule, const uint8_t* chain, const uint8_t* input,
                  uint8_t* output, size_t blocks);
  // Deciphers likewise, with the decryption schedule.
  void (*decrypt)(const uint32_t* schedule, const uint8_t* chain, const uint8_t* input,
                  uint8_t* output, size_t blocks);
};
// In both, |input| and |output| are either the same memory or do not
// overlap, and |chain| is not among the blocks written (it may be the block
// of |output| just before them).

// The path that sealing uses.
const CbcPath& ActiveCbcPath() noexcept;

// Chooses the fastest path the processor has; start-up calls it once.
void ChooseCbcPath() noexcept;

// The fastest path for a processor with |cpu|: the table path when it has
// no AES instructions.
const CbcPath& BestCbcPath(const platform::CpuFeatures& cpu) noexcept;

// Every path this machine can run, the table path first.
std::vector<const CbcPath*> AvailableCbcPaths();

// Makes |path| the one sealing uses, so that tests can run every path.
void UseCbcPathForTesting(const CbcPath& path) noexcept;

// The table path, and the hardware paths that this build has for a
// processor with |cpu|, best last (defined with the code for each kind of
// processor).
extern const CbcPath kTableCbcPath;
std::vector<const CbcPath*> HardwareCbcPaths(const platform::CpuFeatures& cpu);

#endif  // ENCRYPTION_CIPHER_CBC_H_
