// The file exports: load the source into the input area, seal or open it into
// the output area, and save what the tool gave to the destination.
//
// The areas and the load count exist once per process, so the file exports
// take turns on one lock for the load, the tool's operation and reading the
// result back out of the output area; the buffer exports never touch them
// and take none. The write of the destination, which waits until the bytes
// are on the disk and is most of a call's time, runs from a copy of the
// call's own with the lock released, so that the calls of several threads
// wait for the disk side by side rather than one after another.

#include <cstring>
#include <mutex>

#include "encryption.h"
#include "files/file_loader.h"
#include "files/file_writer.h"
#include "library/encryption_app.h"
#include "platform/secure_wipe.h"
#include "platform/wide_string.h"
#include "tool/ecryption_tool.h"
#include "tool/sealed_file.h"

namespace {

std::mutex fileLock;

enum class Direction { kSeal, kOpen };

// The most that one call writes: the sealed file of the largest file that
// loads. Opening writes less, at most the loaded bytes less the header block.
constexpr int32_t kLargestResult = SealedFileLength(kLargestLoadedFile);
static_assert(kLargestResult <= CEncryptionApp::kOutputAreaBytes);

// The bytes that a call writes, copied out of the output area. They may be
// an opened file's plaintext: wiped on every way out.
struct Result {
  Result() = default;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { platform::SecureWipe(bytes, static_cast<size_t>(count)); }

  uint8_t bytes[kLargestResult];
  int32_t count = 0;
};

int32_t TransformFile(const EncryptionPathChar* source, const EncryptionPathChar* destination,
                      Direction direction) {
  if (source == nullptr || destination == nullptr) return 0;  // no path at all
  try {
    // Our own copies of the caller's paths, released on every way out.
    const platform::WideString sourcePath(source);
    const platform::WideString destinationPath(destination);

    Result result;
    {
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
      if (count < 0 || count > kLargestResult) return 0;
      std::memcpy(result.bytes, theTamselAesApp.outputArea, static_cast<size_t>(count));
      result.count = count;
    }
    return SaveFile(result.bytes, destinationPath, result.count) ? 1 : 0;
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
