// CBC over whole 16-byte blocks, on each way that this machine can run it.
//
// The table engine is the portable reference: EncryptBlock and DecryptBlock of
// aes128.h, one block at a time. Where the processor has AES instructions,
// the hardware engines run the same chains on them, from the same two key
// schedules, and give the very same bytes; they touch no memory that depends
// on the key, so unlike the table engine they leak nothing through the cache.
// The fastest engine that the processor has is chosen once, at load.

#ifndef ENCRYPTION_CIPHER_CBC_H_
#define ENCRYPTION_CIPHER_CBC_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/cpu_features.h"

struct CbcEngine {
  const char* name;  // "table", "aes-ni", "vaes-256", "armv8-aes"
  // Writes both schedules of the 16-byte |key|, in the words that
  // ExpandEncryptKey and ExpandDecryptKey of aes128.h write: every engine
  // reads the schedules that any engine made.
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
// of |output| just before them). Lengths are whole blocks: a byte count that
// is not a multiple of 16 is the caller's to cut down (WholeBlockBytes of
// tool/sealed_format.h), and no byte past the last whole block is read or
// written. With |blocks| 0 nothing is written. Nothing is checked: a null
// pointer faults, and any other overlap gives wrong bytes, which differ from
// engine to engine (the wide ones read several blocks before they write). A
// schedule that was never expanded is used as it stands (aes128.h).

// The engine that sealing uses: the table engine until ChooseCbcEngine runs.
const CbcEngine& ActiveCbcEngine() noexcept;

// Chooses the fastest engine the processor has; start-up calls it once.
void ChooseCbcEngine() noexcept;

// The fastest engine for a processor with |cpu|: the table engine when it has
// no AES instructions.
const CbcEngine& BestCbcEngine(const platform::CpuFeatures& cpu) noexcept;

// Every engine this machine can run, the table engine first.
std::vector<const CbcEngine*> AvailableCbcEngines();

// Makes |engine| the one sealing uses, so that tests can run every engine.
void UseCbcEngineForTesting(const CbcEngine& engine) noexcept;

// The table engine, and the hardware engines that this build has for a
// processor with |cpu|, best last (defined with the code for each kind of
// processor).
extern const CbcEngine kTableCbcEngine;
std::vector<const CbcEngine*> HardwareCbcEngines(const platform::CpuFeatures& cpu);

#endif  // ENCRYPTION_CIPHER_CBC_H_
