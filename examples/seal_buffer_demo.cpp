// Seals a message and opens it again under a key made for this run.
//
// The library reads its key from the environment when it is loaded, so this
// program makes the key first, puts it where the library looks, and only then
// loads the library from beside the program. A program whose key is set
// before it starts simply links the library and calls the exports.

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "encryption.h"

namespace {

using SealFunction = int32_t (*)(const uint8_t*, uint8_t*, int32_t);

std::string LibraryBesideProgram() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "libEncryption.so";
  std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + "libEncryption.so";
}

bool SetDemoKey() {
  unsigned char key[16];
  if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) return false;
  char hex[33];
  for (size_t i = 0; i < sizeof key; ++i) snprintf(hex + 2 * i, 3, "%02x", key[i]);
  unsetenv("ENCRYPTION_KEY_FILE");
  const bool set = setenv("ENCRYPTION_KEY", hex, 1) == 0;
  explicit_bzero(key, sizeof key);
  explicit_bzero(hex, sizeof hex);
  return set;
}

}  // namespace

int main() {
  if (!SetDemoKey()) {
    fprintf(stderr, "seal_buffer_demo: cannot make a key\n");
    return 1;
  }
  const std::string libraryPath = LibraryBesideProgram();
  void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  unsetenv("ENCRYPTION_KEY");  // read once, at load; not needed any more
  if (library == nullptr) {
    fprintf(stderr, "seal_buffer_demo: %s\n", dlerror());
    return 1;
  }
  auto encrypt = reinterpret_cast<SealFunction>(dlsym(library, "Encrypt"));
  auto decrypt = reinterpret_cast<SealFunction>(dlsym(library, "Decrypt"));
  if (encrypt == nullptr || decrypt == nullptr) {
    fprintf(stderr, "seal_buffer_demo: the library lacks its exports\n");
    return 1;
  }

  const std::string message = "Sealed with AES-128-CBC under a key that lived only in this run.";
  const auto n = static_cast<int32_t>(message.size());
  std::vector<uint8_t> sealed(16 * ((message.size() + 31) / 16));
  const int32_t sealedLength =
      encrypt(reinterpret_cast<const uint8_t*>(message.data()), sealed.data(), n);
  printf("message: %d bytes: %s\n", n, message.c_str());
  printf("sealed:  %d bytes:", sealedLength);
  for (int32_t i = 0; i < sealedLength; ++i)
    printf("%s%02x", i % 16 == 0 ? " " : "", sealed[static_cast<size_t>(i)]);
  printf("\n");

  std::vector<uint8_t> opened(sealed.size());
  const int32_t result = decrypt(sealed.data(), opened.data(), sealedLength);
  const std::string back(reinterpret_cast<const char*>(opened.data()),
                         static_cast<size_t>(result < 0 ? 0 : result + 1));
  printf("opened:  %d bytes: %s\n", result + 1, back.c_str());
  dlclose(library);

  if (sealedLength < 0 || back != message) {
    fprintf(stderr, "seal_buffer_demo: the message did not come back\n");
    return 1;
  }
  return 0;
}
