#include "cipher/cbc.h"

#include <atomic>
#include <cstring>

#include "cipher/aes128.h"

namespace {

void TableEncrypt(const uint32_t* schedule, const uint8_t* chain, const uint8_t* input,
                  uint8_t* output, size_t blocks) {
  for (size_t i = 0; i < blocks; ++i, input += 16, output += 16) {
    uint8_t block[16];
    for (int k = 0; k < 16; ++k) block[k] = input[k] ^ chain[k];
    EncryptBlock(schedule, kAesRounds, block, output);
    chain = output;
  }
}

void TableDecrypt(const uint32_t* schedule, const uint8_t* chain, const uint8_t* input,
                  uint8_t* output, size_t blocks) {
  uint8_t previous[16], cipher[16];
  std::memcpy(previous, chain, 16);
  for (size_t i = 0; i < blocks; ++i, input += 16, output += 16) {
    std::memcpy(cipher, input, 16);  // kept: output may be the same memory
    DecryptBlock(schedule, kAesRounds, cipher, output);
    for (int k = 0; k < 16; ++k) output[k] ^= previous[k];
    std::memcpy(previous, cipher, 16);
  }
}

std::atomic<const CbcPath*> activePath{&kTableCbcPath};

}  // namespace

const CbcPath kTableCbcPath = {"table", TableEncrypt, TableDecrypt};

const CbcPath& ActiveCbcPath() noexcept {
  return *activePath.load(std::memory_order_relaxed);
}

void ChooseCbcPath() noexcept {
  try {
    const std::vector<const CbcPath*> hardware = HardwareCbcPaths();
    if (!hardware.empty()) activePath.store(hardware.back(), std::memory_order_relaxed);
  } catch (...) {
    // Out of memory at load: the table path stays.
  }
}

std::vector<const CbcPath*> AvailableCbcPaths() {
  std::vector<const CbcPath*> paths = {&kTableCbcPath};
  for (const CbcPath* path : HardwareCbcPaths()) paths.push_back(path);
  return paths;
}

void UseCbcPathForTesting(const CbcPath& path) noexcept {
  activePath.store(&path, std::memory_order_relaxed);
}
