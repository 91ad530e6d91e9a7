// PDecryptFile on arbitrary file content: it opens what Decrypt opens from
// the same bytes (the file and the zero after it), writes nothing otherwise,
// and refuses a file too large to load.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tool/sealed_file.h"

namespace {

std::string folder;

// Widens byte by byte, which is right for ASCII only; the folder pattern and both file names are
// ASCII.
std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RequireKey();
  // mkdtemp replaces the X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/encryption-fuzz-XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern) != nullptr);
  folder = pattern;
  std::atexit([] {
    // rmdir removes only an empty folder, so the files go first.
    std::remove((folder + "/source").c_str());
    std::remove((folder + "/destination").c_str());
    rmdir(folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source = folder + "/source", destination = folder + "/destination";
  FILE* file = std::fopen(source.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
  FUZZ_CHECK(std::fclose(file) == 0);
  // Every input reuses this path, so a leftover from an earlier one would pass for this call's
  // output.
  std::remove(destination.c_str());

  const int32_t result = PDecryptFile(Wide(source).c_str(), Wide(destination).c_str());

  int32_t expected = -1;
  std::vector<uint8_t> opened(size + 16);
  if (size <= static_cast<size_t>(kLargestLoadedFile)) {
    std::vector<uint8_t> loaded(data, data + size);
    // LoadFile adds the same zero and counts it, so Decrypt is given size + 1 bytes here too.
    loaded.push_back(0);
    expected = Decrypt(loaded.data(), opened.data(), static_cast<int32_t>(loaded.size()));
  }
  file = std::fopen(destination.c_str(), "rb");
  if (expected < 0) {
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(file == nullptr);
    return 0;
  }
  FUZZ_CHECK(result == 1 && file != nullptr);
  // Room for one byte more than expected, so that a longer file shows: with expected 5, a 6-byte
  // file gives got 6 and fails.
  std::vector<uint8_t> written(static_cast<size_t>(expected) + 1);
  const size_t got = std::fread(written.data(), 1, written.size(), file);
  std::fclose(file);
  FUZZ_CHECK(got == static_cast<size_t>(expected));
  FUZZ_CHECK(std::equal(written.begin(), written.begin() + expected, opened.begin()));
  return 0;
}
