// The exported functions: a thin C boundary over the tool in the library
// object's slot. No C++ exception crosses it.
//
// A null pointer that would be read or written through is refused here: the
// tool takes its pointers as given. The output always receives something (at
// least the header block, or is checked for overlap), so it may never be
// null; the input of Encrypt may be null when there is nothing to read
// (n = 0), as sealing the empty buffer reads no byte of it.

#include "encryption.h"
#include "tool/ecryption_tool.h"

extern "C" {

ENCRYPTION_API int32_t ENCRYPTION_CALL Encrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  if (output == nullptr || (input == nullptr && n != 0)) return -1;
  EcryptionTool* tool = theTamselAesApp.tool;
  if (tool == nullptr) return -1;  // no key
  try {
    return tool->Encrypt(input, output, n);
  } catch (...) {
    return -1;
  }
}

ENCRYPTION_API int32_t ENCRYPTION_CALL Decrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  if (input == nullptr || output == nullptr) return -1;
  EcryptionTool* tool = theTamselAesApp.tool;
  if (tool == nullptr) return -1;  // no key
  try {
    return tool->Decrypt(input, output, n);
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
