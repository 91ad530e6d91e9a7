// EcryptionTool: the interface of a sealing tool. Its operation table has
// exactly two slots, 0 Encrypt and 1 Decrypt, and nothing else: no virtual
// destructor, since a tool is released as plain storage.

#ifndef ENCRYPTION_TOOL_ECRYPTION_TOOL_H_
#define ENCRYPTION_TOOL_ECRYPTION_TOOL_H_

#include <cstdint>

// The name is kept as spelt because it is the name of the interface.
class EcryptionTool {
 public:
  // Slot 0: seals |n| bytes of |input| into |output|; returns the sealed length.
  virtual int32_t Encrypt(const uint8_t* input, uint8_t* output, int32_t n) = 0;
  // Slot 1: opens the sealed buffer of |n| bytes at |input| into |output|;
  // returns the stored length minus one.
  virtual int32_t Decrypt(const uint8_t* input, uint8_t* output, int32_t n) = 0;

 protected:
  ~EcryptionTool() = default;
};

#endif  // ENCRYPTION_TOOL_ECRYPTION_TOOL_H_
