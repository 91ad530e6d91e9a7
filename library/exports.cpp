// The exported functions: a thin C boundary over the tool in the library
// object's slot. No C++ exception crosses it.

#include "encryption.h"
#include "tool/ecryption_tool.h"

extern "C" {

ENCRYPTION_API int32_t ENCRYPTION_CALL Encrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  EcryptionTool* tool = theTamselAesApp.tool;
  if (tool == nullptr) return -1;  // no key
  try {
    return tool->Encrypt(input, output, n);
  } catch (...) {
    return -1;
  }
}

ENCRYPTION_API int32_t ENCRYPTION_CALL Decrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  EcryptionTool* tool = theTamselAesApp.tool;
  if (tool == nullptr) return -1;  // no key
  try {
    return tool->Decrypt(input, output, n);
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
