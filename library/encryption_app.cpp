// The library object and its start-up and teardown.
//
// Start-up runs while the library is loaded, before any export can be called,
// as the initialisers of this file: C++ runs them in the order they are
// defined here, so the key schedules exist before the object that creates the
// tool. Teardown runs the destructors at unload, in reverse: the library
// object releases the tool, and then the cipher wipes both key schedules.

#include "library/encryption_app.h"

#include <new>

#include "cipher/aes128.h"
#include "cipher/cbc.h"
#include "cipher/key_schedules.h"
#include "library/key_setting.h"
#include "platform/heap.h"
#include "platform/secure_wipe.h"
#include "tool/aes_tool.h"

namespace {

// Cipher start-up: choose the fastest way this processor runs the cipher,
// obtain the key, build the encryption schedule, then the decryption
// schedule, and wipe the key. Without a usable key no schedule is
// built, and the library object leaves its tool slot empty.
bool StartCipher() noexcept {
  ChooseCbcEngine();
  uint8_t key[kAesKeyBytes];
  const bool found = ObtainCipherKey(key);
  if (found) {
    ActiveCbcEngine().expandKey(key, theKeySchedules.encrypt, theKeySchedules.decrypt);
  }
  platform::SecureWipe(key, sizeof key);
  return found;
}

// The cipher's part of the library's life: made first, so that its
// destructor runs last, when no tool is left to use the schedules.
struct Cipher {
  Cipher() noexcept : started(StartCipher()) {}
  ~Cipher() { WipeKeySchedules(); }
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  const bool started;  // a key was found and both schedules built
};

const Cipher cipher;

}  // namespace

int32_t theLoadCount = 0;

// The areas are left alone: static storage starts them at zero.
CEncryptionApp theTamselAesApp;

CEncryptionApp::CEncryptionApp() : tool(nullptr) {
  if (!cipher.started) return;
  try {
    tool = platform::HeapCreate<AesTool>();
  } catch (const std::bad_alloc&) {
    // No tool: the exports refuse, as they do without a key. An exception
    // must not escape a load-time initialiser, which would end the process.
  }
}

CEncryptionApp::~CEncryptionApp() {
  if (tool == nullptr) return;
  // The slot only ever holds the one AesTool made above.
  platform::HeapDestroy(static_cast<AesTool*>(tool));
  // Through a volatile reference: the object's life ends with this
  // destructor, so the compiler drops a plain store to it as dead, and the
  // slot would go on pointing at the released tool.
  EcryptionTool* volatile& slot = tool;
  slot = nullptr;
}
