// The file exports: load the source into the input area, seal or open it into
// the output area, and save what the tool gave to the destination.
//
// The areas and the load count exist once per process, so the file exports
// take turns on one lock; the buffer exports never touch them and take none.

#include <mutex>

#include "encryption.h"
#include "files/file_loader.h"
#include "files/file_writer.h"
#include "library/encryption_app.h"
#include "platform/wide_string.h"
#include "tool/ecryption_tool.h"

namespace {

std::mutex fileLock;

enum class Direction { kSeal, kOpen };

int32_t TransformFile(const EncryptionPathChar* source, const EncryptionPathChar* destination,
                      Direction direction) {
  if (source == nullptr || destination == nullptr) return 0;  // no path at all
  try {
    // Our own copies of the caller's paths, released on every way out.
    const platform::WideString sourcePath(source);
    const platform::WideString destinationPath(destination);

    const std::lock_guard<std::mutex> hold(fileLock);
    EcryptionTool* tool = theTamselAesApp.tool;
    if (tool == nullptr) return 0;  // no key: touch nothing
    if (!LoadFile(sourcePath, theTamselAesApp.inputArea, &theLoadCount)) return 0;
    const int32_t count =
        direction == Direction::kSeal
            ? tool->Encrypt(theTamselAesApp.inputArea, theTamselAesApp.outputArea, theLoadCount)
            : tool->Decrypt(theTamselAesApp.inputArea, theTamselAesApp.outputArea, theLoadCount);
    // A negative count: the source is no sealed file that opens under this
    // key. That is a failure, and the destination is left as it was.
    if (count < 0) return 0;
    return SaveFile(theTamselAesApp.outputArea, destinationPath, count) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

extern "C" {

ENCRYPTION_API int32_t ENCRYPTION_CALL PEncryptFile(const EncryptionPathChar* source,
                                                    const EncryptionPathChar* destination) {
  return TransformFile(source, destination, Direction::kSeal);
}

ENCRYPTION_API int32_t ENCRYPTION_CALL PDecryptFile(const EncryptionPathChar* source,
                                                    const EncryptionPathChar* destination) {
  return TransformFile(source, destination, Direction::kOpen);
}

}  // extern "C"
