// Encryption.dll as a Windows caller loads it: by name, with every export
// found by its export-table name, under a key the program sets itself. Run under Wine by
// scripts/windows.sh with a folder of files that the Linux build sealed beside their sources; what
// this program seals there, the script compares with the Linux build's.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using BufferFunction = int32_t(__stdcall*)(const uint8_t*, uint8_t*, int32_t);
using FileFunction = int32_t(__stdcall*)(const wchar_t*, const wchar_t*);

int passed = 0, failed = 0;

#define CHECK(condition)                                                    \
  do {                                                                      \
    if (condition) {                                                        \
      ++passed;                                                             \
    } else {                                                                \
      ++failed;                                                             \
      std::fprintf(stderr, "failed: %s (line %d)\n", #condition, __LINE__); \
    }                                                                       \
  } while (0)

bool ReadAll(const std::wstring& path, Bytes* content) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return false;
  content->clear();
  for (int c; (c = std::fgetc(file)) != EOF;) content->push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  return true;
}

bool WriteAll(const std::wstring& path, const Bytes& content) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return false;
  const bool written =
      content.empty() || std::fwrite(content.data(), 1, content.size(), file) == content.size();
  return std::fclose(file) == 0 && written;
}

// An export by its export-table name, as the function type it has.
template <class Function>
Function Find(HMODULE library, const char* name) {
  // Through void (*)(), the type that casts to every other function type.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dll_test FOLDER KEY\n");
    return 2;
  }
  const std::wstring folder = std::wstring(argv[1]) + L"\\";

  // The key as a host program gives it: set in its own environment just
  // before it loads the library (the script starts this program without it).
  CHECK(GetEnvironmentVariableW(L"ENCRYPTION_KEY", nullptr, 0) == 0);
  CHECK(SetEnvironmentVariableW(L"ENCRYPTION_KEY", argv[2]) != FALSE);
  HMODULE library = LoadLibraryW(L"Encryption.dll");
  CHECK(library != nullptr);
  if (library == nullptr) return 1;
  const auto encrypt = Find<BufferFunction>(library, "_Encrypt@12");
  const auto decrypt = Find<BufferFunction>(library, "_Decrypt@12");
  const auto sealFile = Find<FileFunction>(library, "_PEncryptFile@8");
  const auto openFile = Find<FileFunction>(library, "_PDecryptFile@8");
  void* const* app = reinterpret_cast<void* const*>(
      GetProcAddress(library, "?theTamselAesApp@@3VCEncryptionApp@@A"));
  CHECK(encrypt != nullptr && decrypt != nullptr && sealFile != nullptr && openFile != nullptr);
  CHECK(app != nullptr);
  CHECK(GetProcAddress(library, "Encrypt") == nullptr);  // only the decorated names
  if (encrypt == nullptr || decrypt == nullptr || sealFile == nullptr || openFile == nullptr ||
      app == nullptr) {
    return 1;
  }
  CHECK(*app != nullptr);  // the tool slot: the key was taken at load

  // Buffers.
  uint8_t header[16];
  uint8_t out[16] = {0xa5};
  CHECK(encrypt(nullptr, header, 0) == 16);
  CHECK(decrypt(header, out, 16) == -1 && out[0] == 0xa5);
  Bytes data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  Bytes sealed(1024), opened(1024);
  CHECK(encrypt(data.data(), sealed.data(), 1000) == 1024);
  CHECK(decrypt(sealed.data(), opened.data(), 1024) == 999);
  CHECK(std::equal(data.begin(), data.end(), opened.begin()));
  Bytes same = data;
  same.resize(1024);
  CHECK(encrypt(same.data(), same.data(), 1000) == 1024 && same == sealed);
  CHECK(encrypt(data.data(), sealed.data(), -1) == -1);
  CHECK(decrypt(sealed.data(), opened.data(), 15) == -1);

  // Files the Linux build sealed open here, and what is sealed here goes to
  // the script to compare.
  for (const wchar_t* name : {L"empty", L"small", L"binary", L"largest"}) {
    Bytes plain, back;
    CHECK(ReadAll(folder + L"plain-" + name, &plain));
    CHECK(openFile((folder + L"linux-" + name + L".sealed").c_str(),
                   (folder + L"opened-" + name).c_str()) == 1);
    CHECK(ReadAll(folder + L"opened-" + name, &back) && back == plain);
    CHECK(sealFile((folder + L"plain-" + name).c_str(),
                   (folder + L"windows-" + name + L".sealed").c_str()) == 1);
  }

  // A name outside ASCII, both ways.
  const std::wstring unusual = folder + L"cl\u00e9-\u043a\u043b\u044e\u0447-\u5bc6.bin";
  Bytes small, back;
  CHECK(ReadAll(folder + L"plain-small", &small));
  CHECK(sealFile((folder + L"plain-small").c_str(), unusual.c_str()) == 1);
  CHECK(openFile(unusual.c_str(), (folder + L"opened-unusual").c_str()) == 1);
  CHECK(ReadAll(folder + L"opened-unusual", &back) && back == small);

  // Failures: 0, and the destination as it was, or not made.
  const std::wstring kept = folder + L"kept";
  CHECK(WriteAll(kept, {1, 2, 3}));
  CHECK(sealFile((folder + L"missing").c_str(), kept.c_str()) == 0);
  CHECK(openFile((folder + L"plain-small").c_str(), kept.c_str()) == 0);  // not sealed
  CHECK(sealFile((folder + L"plain-too-large").c_str(), kept.c_str()) == 0);
  CHECK(sealFile(L"NUL", kept.c_str()) == 0);  // a device, not a file
  CHECK(sealFile(nullptr, kept.c_str()) == 0 && openFile(kept.c_str(), nullptr) == 0);
  Bytes keptNow;
  CHECK(ReadAll(kept, &keptNow) && keptNow == Bytes({1, 2, 3}));
  CHECK(openFile((folder + L"plain-small").c_str(), (folder + L"not-made").c_str()) == 0);
  CHECK(!Exists(folder + L"not-made"));
  CHECK(sealFile((folder + L"plain-small").c_str(), (folder + L"no-folder\\x").c_str()) == 0);

  FreeLibrary(library);
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
