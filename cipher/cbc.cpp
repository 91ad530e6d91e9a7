#include "cipher/cbc.h"

#include <atomic>
#include <cstring>

#include "cipher/aes128.h"
#include "platform/secure_wipe.h"

namespace {

// The block functions read the round keys where the schedule holds them and
// copy none; but where registers are few (32-bit x86) they keep the state
// words in their frames, and a state beside a known block gives a round key,
// and so the key, back. Their frames lie just below the chain function's
// (where a call made last, as a tail call, puts its own): an area of several times their depth,
// zeroed there once per call (not per block), wipes what they left.
constexpr size_t kBlockFrameBytes = 256;

// A 16-byte block as four 32-bit words, for the chaining's exclusive or:
// the block functions store words of that size, and loads of the same size
// read them straight back from the store buffer, where wider ones would
// stall the chain.
struct Block {
  uint32_t word[4];
};

inline Block Read(const uint8_t* p) {
  Block b;
  std::memcpy(&b, p, sizeof b);
  return b;
}

inline void Write(uint8_t* p, Block b) {
  std::memcpy(p, &b, sizeof b);
}

inline Block Xor(Block a, Block b) {
  return {
      {a.word[0] ^ b.word[0], a.word[1] ^ b.word[1], a.word[2] ^ b.word[2], a.word[3] ^ b.word[3]}};
}

void TableEncrypt(const uint32_t* schedule, const uint8_t* chain, const uint8_t* input,
                  uint8_t* output, size_t blocks) {
  Block previous = Read(chain);
  for (size_t i = 0; i < blocks; ++i, input += 16, output += 16) {
    uint8_t block[16];
    Write(block, Xor(Read(input), previous));
    EncryptBlock(schedule, kAesRounds, block, block);
    previous = Read(block);
    Write(output, previous);
  }
  platform::WipeStackBelow<kBlockFrameBytes>();
}

void TableDecrypt(const uint32_t* schedule, const uint8_t* chain, const uint8_t* input,
                  uint8_t* output, size_t blocks) {
  Block previous = Read(chain);
  for (size_t i = 0; i < blocks; ++i, input += 16, output += 16) {
    const Block cipher = Read(input);  // kept: output may be the same memory
    uint8_t plain[16];
    DecryptBlock(schedule, kAesRounds, input, plain);
    Write(output, Xor(Read(plain), previous));
    previous = cipher;
  }
  platform::WipeStackBelow<kBlockFrameBytes>();
}

void TableExpandKey(const uint8_t* key, uint32_t* encryptSchedule, uint32_t* decryptSchedule) {
  ExpandEncryptKey(encryptSchedule, key);
  ExpandDecryptKey(decryptSchedule, key);
}

std::atomic<const CbcEngine*> activeEngine{&kTableCbcEngine};

}  // namespace

const CbcEngine kTableCbcEngine = {"table", TableExpandKey, TableEncrypt, TableDecrypt};

const CbcEngine& ActiveCbcEngine() noexcept {
  return *activeEngine.load(std::memory_order_relaxed);
}

const CbcEngine& BestCbcEngine(const platform::CpuFeatures& cpu) noexcept {
  try {
    const std::vector<const CbcEngine*> hardware = HardwareCbcEngines(cpu);
    if (!hardware.empty()) return *hardware.back();
  } catch (...) {
    // Out of memory at load: the table engine serves.
  }
  return kTableCbcEngine;
}

void ChooseCbcEngine() noexcept {
  activeEngine.store(&BestCbcEngine(platform::DetectCpuFeatures()), std::memory_order_relaxed);
}

std::vector<const CbcEngine*> AvailableCbcEngines() {
  std::vector<const CbcEngine*> engines = {&kTableCbcEngine};
  for (const CbcEngine* engine : HardwareCbcEngines(platform::DetectCpuFeatures()))
    engines.push_back(engine);
  return engines;
}

void UseCbcEngineForTesting(const CbcEngine& engine) noexcept {
  activeEngine.store(&engine, std::memory_order_relaxed);
}
