#include "cli/library.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "encryption.h"
#include "library/key_setting.h"
#include "platform/error_text.h"
#include "platform/keys.h"
#include "platform/library_loader.h"

namespace {

// The types of the exports, from the public header, so that a change there
// cannot leave the calls here behind.
using EncryptFunction = decltype(&Encrypt);
using DecryptFunction = decltype(&Decrypt);

// The one load of the process: made once, kept until exit, when unloading
// it runs the library's teardown, which wipes the key schedules.
struct Loaded {
  std::unique_ptr<platform::LoadedLibrary> library;
  EncryptFunction encrypt = nullptr;
  DecryptFunction decrypt = nullptr;
  std::string problem;
};

std::once_flag loadOnce;
Loaded loaded;

void Load(KeyFrom from, const char* keyFile) {
  if (from != KeyFrom::kEnvironment) {
    const int cleared = platform::SetEnvironment(kKeyVariable, nullptr);
    const int set =
        platform::SetEnvironment(kKeyFileVariable, from == KeyFrom::kFile ? keyFile : nullptr);
    if (const int error = cleared != 0 ? cleared : set) {
      // The library would take its key from what the variables still hold,
      // not from where it was asked to: not loaded at all is the only safe
      // outcome.
      loaded.problem =
          std::string("cannot tell the library where its key is: ") + platform::ErrorText(error);
      return;
    }
  }
  // The library of the command's own build: beside the command in the build
  // tree, in the library folder once installed, found from where the program
  // is. Only where neither is there, or the system does not tell where the
  // program is, by file name where the system looks for libraries (the
  // command's run path names the same two folders). Not by file name first:
  // the run path is the calling file's, and a sanitizer's runtime or a
  // preloaded library that wraps the loader would be that file, without
  // one.
  std::string path = ENCRYPTION_LIBRARY_FILE;
  if (const std::string folder = platform::ProgramFolder(); !folder.empty()) {
    for (const char* place : {"", ENCRYPTION_LIBRARY_FOLDER_FROM_PROGRAM "/"}) {
      const std::string candidate = folder + place + ENCRYPTION_LIBRARY_FILE;
      if (platform::AccessOf(candidate.c_str())) {
        path = candidate;
        break;
      }
    }
  }
  loaded.library = std::make_unique<platform::LoadedLibrary>(path.c_str());
  if (!loaded.library->loaded()) {
    loaded.problem = std::string("cannot load the library: ") + loaded.library->error();
    return;
  }
  const auto encrypt = reinterpret_cast<EncryptFunction>(
      reinterpret_cast<void (*)()>(loaded.library->Find(ENCRYPTION_ENCRYPT_EXPORT)));
  const auto decrypt = reinterpret_cast<DecryptFunction>(
      reinterpret_cast<void (*)()>(loaded.library->Find(ENCRYPTION_DECRYPT_EXPORT)));
  if (encrypt == nullptr || decrypt == nullptr) {
    loaded.problem = "the library " ENCRYPTION_LIBRARY_FILE " lacks the buffer exports";
    return;
  }
  loaded.encrypt = encrypt;
  loaded.decrypt = decrypt;
}

const Loaded& Library() {
  std::call_once(loadOnce, Load, KeyFrom::kEnvironment, nullptr);
  return loaded;
}

}  // namespace

bool LoadLibraryOnce(KeyFrom from, const char* keyFile) {
  bool now = false;
  std::call_once(loadOnce, [&] {
    now = true;
    Load(from, keyFile);
  });
  return now;
}

std::string LibraryLoadProblem() {
  return Library().problem;
}

int32_t LibraryEncrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  const Loaded& library = Library();
  return library.encrypt != nullptr ? library.encrypt(input, output, n) : -1;
}

int32_t LibraryDecrypt(const uint8_t* input, uint8_t* output, int32_t n) {
  const Loaded& library = Library();
  return library.decrypt != nullptr ? library.decrypt(input, output, n) : -1;
}
