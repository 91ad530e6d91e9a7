// A C++ program that uses the installed library, the library object too: it
// seals and opens a buffer and a file, and says whether everything came back.
#include <encryption.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (theTamselAesApp.tool == nullptr) return 1;  // the key was taken at load
  const std::string message = "sealed by a C++ program, a little longer than one block";
  const auto n = static_cast<int32_t>(message.size());
  std::vector<uint8_t> sealed(static_cast<size_t>(16 * ((n + 31) / 16))), opened(sealed.size());
  if (Encrypt(reinterpret_cast<const uint8_t*>(message.data()), sealed.data(), n) !=
      static_cast<int32_t>(sealed.size())) {
    return 1;
  }
  if (Decrypt(sealed.data(), opened.data(), static_cast<int32_t>(sealed.size())) != n - 1) return 1;
  if (std::string(opened.begin(), opened.begin() + n) != message) return 1;

  const std::string from = argv[1], to = argv[2];
  const std::u16string source(from.begin(), from.end()), destination(to.begin(), to.end());
  // Sealed into the destination, then opened beside it, into DESTINATION.opened.
  const std::u16string openedPath = destination + u".opened";
  if (PEncryptFile(source.c_str(), destination.c_str()) != 1) return 1;
  if (PDecryptFile(destination.c_str(), openedPath.c_str()) != 1) return 1;
  std::puts("C++ consumer: buffer and file sealed and opened");
  return 0;
}
