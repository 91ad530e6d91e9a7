// AesTool: the one sealing tool. It seals under the process-wide key
// schedules in the sealed-buffer format (tool/sealed_format.h). It has no data
// members; every call is complete in itself and keeps its chaining value in
// local memory, so any number of calls may run on different threads at once.

#ifndef ENCRYPTION_TOOL_AES_TOOL_H_
#define ENCRYPTION_TOOL_AES_TOOL_H_

#include <cstdint>

#include "tool/ecryption_tool.h"

class AesTool final : public EcryptionTool {
 public:
  // Encrypt seals the |n| bytes at |input| into |output|, which must have room
  // for the sealed length R = 16 * ((n + 31) / 16); exactly R bytes are
  // written and R is returned. |input| and |output| may overlap in any way.
  // n < 0 or n > 2^31 - 32: returns -1 and writes nothing.
  // Throws std::bad_alloc when the work buffer cannot be had.
  int32_t Encrypt(const uint8_t* input, uint8_t* output, int32_t n) override;

  // Decrypt opens the sealed buffer at |input|. It deciphers the whole blocks
  // within the |n| input bytes and reads no byte beyond them, then copies the
  // stored length L of data bytes to |output| and returns L - 1.
  // |input| and |output| may overlap in any way.
  // Returns -1 and writes nothing when n < 16, or when L is not between 0 and
  // the deciphered bytes less the header block: a buffer sealed under another
  // key, or damaged, never makes it write past the data it was given.
  // Throws std::bad_alloc when the work buffer cannot be had.
  int32_t Decrypt(const uint8_t* input, uint8_t* output, int32_t n) override;

  // CbcDecrypt deciphers the whole 16-byte blocks within the first |n| >= 0
  // bytes of |input| into |output|, as one CBC chain from an all-zero starting
  // value, and returns their length. |input| and |output| may be the same.
  static int32_t CbcDecrypt(const uint8_t* input, uint8_t* output, int32_t n);
};

#endif  // ENCRYPTION_TOOL_AES_TOOL_H_
