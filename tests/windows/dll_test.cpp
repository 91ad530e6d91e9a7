// Encryption.dll as a Windows caller loads it: by name, with every export
// found by its export-table name, under a key the program sets itself. Run under Wine by
// scripts/windows.sh with a folder of files that the Linux build sealed beside their sources; what
// this program seals there, the script compares with the Linux build's.
//
//   dll_test FOLDER KEY IN_PLACE_FOLDER
//   dll_test --write-limit FOLDER KEY IN_PLACE_FOLDER
//
// IN_PLACE_FOLDER takes no new file but holds files that may be written (the
// script makes it, with empty files named as below), or is "-" when the
// script could not make one. The second form runs where the script has
// limited the size of any file the program writes to 4 KiB, so that a write
// fails part way.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/sealed_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using BufferFunction = int32_t(__stdcall*)(const uint8_t*, uint8_t*, int32_t);
using FileFunction = int32_t(__stdcall*)(const wchar_t*, const wchar_t*);

int passed = 0, failed = 0;

#define CHECK_FOR(condition, label)                                                       \
  do {                                                                                    \
    if (condition) {                                                                      \
      ++passed;                                                                           \
    } else {                                                                              \
      ++failed;                                                                           \
      std::fwprintf(stderr, L"failed: %hs (line %d) %ls\n", #condition, __LINE__, label); \
    }                                                                                     \
  } while (0)
#define CHECK(condition) CHECK_FOR(condition, L"")

bool ReadAll(const std::wstring& path, Bytes* content) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return false;
  content->clear();
  for (int c; (c = std::fgetc(file)) != EOF;) content->push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  return true;
}

Bytes Content(const std::wstring& path) {
  Bytes content;
  if (!ReadAll(path, &content)) content = {0xde, 0xad};  // matches no expected content here
  return content;
}

bool WriteAll(const std::wstring& path, const Bytes& content) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return false;
  const bool written =
      content.empty() || std::fwrite(content.data(), 1, content.size(), file) == content.size();
  return std::fclose(file) == 0 && written;
}

Bytes Pattern(size_t size, unsigned seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * seed + seed / 3);
  return bytes;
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

// The library's new files left in |folder| (which ends with a backslash).
int StrayTemporaries(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L".encryption-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    std::fwprintf(stderr, L"left behind: %ls%ls\n", folder.c_str(), found.cFileName);
    ++count;
  } while (FindNextFileW(search, &found) != FALSE);
  FindClose(search);
  return count;
}

struct Exports {
  HMODULE library = nullptr;
  BufferFunction encrypt = nullptr, decrypt = nullptr;
  FileFunction sealFile = nullptr, openFile = nullptr;
  void* const* app = nullptr;
};

// The key as a host program gives it: set in its own environment just before
// it loads the library (the script starts this program without it).
bool Load(const wchar_t* key, Exports* exports) {
  CHECK(GetEnvironmentVariableW(L"ENCRYPTION_KEY", nullptr, 0) == 0);
  CHECK(SetEnvironmentVariableW(L"ENCRYPTION_KEY", key) != FALSE);
  exports->library = LoadLibraryW(L"Encryption.dll");
  CHECK(exports->library != nullptr);
  if (exports->library == nullptr) return false;
  // The export-table names of this machine (library/exports.cmake): _Encrypt@12, ... on 32-bit
  // Windows, Encrypt, ... on 64-bit.
  exports->encrypt = Find<BufferFunction>(exports->library, ENCRYPTION_ENCRYPT_EXPORT);
  exports->decrypt = Find<BufferFunction>(exports->library, ENCRYPTION_DECRYPT_EXPORT);
  exports->sealFile = Find<FileFunction>(exports->library, ENCRYPTION_PENCRYPTFILE_EXPORT);
  exports->openFile = Find<FileFunction>(exports->library, ENCRYPTION_PDECRYPTFILE_EXPORT);
  exports->app =
      reinterpret_cast<void* const*>(GetProcAddress(exports->library, ENCRYPTION_OBJECT_EXPORT));
  CHECK(exports->encrypt != nullptr && exports->decrypt != nullptr &&
        exports->sealFile != nullptr && exports->openFile != nullptr);
  CHECK(exports->app != nullptr);
  // Only this machine's names: not the other Windows ABI's as well.
  CHECK((GetProcAddress(exports->library, "Encrypt") != nullptr) +
            (GetProcAddress(exports->library, "_Encrypt@12") != nullptr) ==
        1);
  if (exports->encrypt == nullptr || exports->decrypt == nullptr || exports->sealFile == nullptr ||
      exports->openFile == nullptr || exports->app == nullptr) {
    return false;
  }
  CHECK(*exports->app != nullptr);  // the tool slot: the key was taken at load
  return true;
}

struct Call {
  FileFunction function;
  std::wstring source, destination;
  int32_t result;
};

DWORD WINAPI RunCall(void* argument) {
  Call* call = static_cast<Call*>(argument);
  call->result = call->function(call->source.c_str(), call->destination.c_str());
  return 0;
}

// What a file export gives, from a thread of its own. One that has not
// returned after ten seconds is waiting on the file: the program reports it
// and ends, since that call holds the library's file lock.
int32_t ReturnedWithin(FileFunction function, const std::wstring& source,
                       const std::wstring& destination) {
  Call call{function, source, destination, -1};
  const HANDLE thread = CreateThread(nullptr, 0, RunCall, &call, 0, nullptr);
  if (thread == nullptr) return -1;
  if (WaitForSingleObject(thread, 10000) != WAIT_OBJECT_0) {
    std::fwprintf(stderr, L"failed: %ls -> %ls did not return\n", source.c_str(),
                  destination.c_str());
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), 1);
  }
  CloseHandle(thread);
  return call.result;
}

// Whether no client has opened the pipe since the server began listening.
bool NeverOpened(HANDLE server) {
  return ConnectNamedPipe(server, nullptr) == FALSE && GetLastError() == ERROR_PIPE_LISTENING;
}

void TestBuffers(const Exports& dll) {
  uint8_t header[16];
  uint8_t out[16] = {0xa5};
  const uint8_t nothing[1] = {};  // a real buffer: a null input is refused even for no bytes
  CHECK(dll.encrypt(nothing, header, 0) == 16);
  CHECK(dll.decrypt(header, out, 16) == -1 && out[0] == 0xa5);
  Bytes data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  Bytes sealed(1024), opened(1024);
  CHECK(dll.encrypt(data.data(), sealed.data(), 1000) == 1024);
  CHECK(dll.decrypt(sealed.data(), opened.data(), 1024) == 999);
  CHECK(std::equal(data.begin(), data.end(), opened.begin()));
  Bytes same = data;
  same.resize(1024);
  CHECK(dll.encrypt(same.data(), same.data(), 1000) == 1024 && same == sealed);
  CHECK(dll.encrypt(data.data(), sealed.data(), -1) == -1);
  CHECK(dll.decrypt(sealed.data(), opened.data(), 15) == -1);
}

#if defined(__i386__)
// Calls a buffer export as a caller that keeps the stack aligned to 4 bytes
// only, which is all that 32-bit Windows promises (the 64-bit ABI promises 16
// at every call, and the compiler keeps it): with the stack pointer
// |skew| bytes past a 16-byte boundary at the call.
int32_t CallSkewed(BufferFunction function, const uint8_t* input, uint8_t* output, int32_t n,
                   int32_t skew) {
  struct Arguments {  // read by offset below, four bytes each
    BufferFunction function;
    const uint8_t* input;
    uint8_t* output;
    int32_t n;
    int32_t skew;
  } arguments = {function, input, output, n, skew};
  int32_t result;
  asm volatile(
      "movl %%esp, %%edi\n\t"
      "andl $-16, %%esp\n\t"
      "subl 16(%%esi), %%esp\n\t"
      "subl $4, %%esp\n\t"
      "pushl 12(%%esi)\n\t"
      "pushl 8(%%esi)\n\t"
      "pushl 4(%%esi)\n\t"
      "calll *(%%esi)\n\t"  // stdcall: the export takes its arguments off
      "movl %%edi, %%esp"
      : "=a"(result)
      : "S"(&arguments)
      : "edi", "ecx", "edx", "memory", "cc");  // built without SSE: no vector register in use
  return result;
}

// The buffer exports give the same bytes however the caller aligned the
// stack, for lengths that reach every batch of the wide paths.
void TestUnalignedCallers(const Exports& dll) {
  for (const int32_t length : {1, 200, 1000, kLargestRoundTripSource}) {
    const Bytes data = Pattern(static_cast<size_t>(length), 13);
    Bytes expected(static_cast<size_t>(16 * ((length + 31) / 16)));
    CHECK(dll.encrypt(data.data(), expected.data(), length) ==
          static_cast<int32_t>(expected.size()));
    for (const int32_t skew : {4, 8, 12}) {
      Bytes sealed(expected.size()), opened(expected.size());
      CHECK(CallSkewed(dll.encrypt, data.data(), sealed.data(), length, skew) ==
                static_cast<int32_t>(sealed.size()) &&
            sealed == expected);
      CHECK(CallSkewed(dll.decrypt, sealed.data(), opened.data(),
                       static_cast<int32_t>(sealed.size()), skew) == length - 1);
      opened.resize(static_cast<size_t>(length));
      CHECK(opened == data);
    }
  }
}
#endif

// Files the Linux build sealed open here, and what is sealed here goes to the
// script to compare.
void TestFiles(const Exports& dll, const std::wstring& folder) {
  for (const wchar_t* name : {L"empty", L"small", L"binary", L"largest"}) {
    Bytes plain, back;
    const std::wstring opened = folder + L"opened-" + name;
    CHECK(ReadAll(folder + L"plain-" + name, &plain));
    CHECK(dll.openFile((folder + L"linux-" + name + L".sealed").c_str(), opened.c_str()) == 1);
    CHECK(ReadAll(opened, &back) && back == plain);
    // The new file's hidden, temporary look is gone once it has the name.
    CHECK((GetFileAttributesW(opened.c_str()) &
           (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY)) == 0);
    CHECK(dll.sealFile((folder + L"plain-" + name).c_str(),
                       (folder + L"windows-" + name + L".sealed").c_str()) == 1);
  }

  // A name outside ASCII, both ways.
  const std::wstring unusual = folder + L"cl\u00e9-\u043a\u043b\u044e\u0447-\u5bc6.bin";
  Bytes small, back;
  CHECK(ReadAll(folder + L"plain-small", &small));
  CHECK(dll.sealFile((folder + L"plain-small").c_str(), unusual.c_str()) == 1);
  CHECK(dll.openFile(unusual.c_str(), (folder + L"opened-unusual").c_str()) == 1);
  CHECK(ReadAll(folder + L"opened-unusual", &back) && back == small);

  // Names that only look like devices or pipes, and the long form of a path,
  // are files like any other.
  const std::wstring lookalikes[] = {
      folder + L"COM10", folder + L"con-fig", folder + L"nullish.sealed",
      folder + L"LPT",   folder + L"pipe",    L"\\\\?\\" + folder + L"long-form",
  };
  for (const std::wstring& name : lookalikes) {
    CHECK_FOR(dll.sealFile((folder + L"plain-small").c_str(), name.c_str()) == 1, name.c_str());
    CHECK_FOR(Content(name) == Content(folder + L"linux-small.sealed"), name.c_str());
  }
  CHECK(StrayTemporaries(folder) == 0);
}

// Failures: 0, the destination as it was, or not made, and no new file left
// beside it.
void TestFailures(const Exports& dll, const std::wstring& folder) {
  const std::wstring small = folder + L"plain-small";
  const std::wstring kept = folder + L"kept";
  CHECK(WriteAll(kept, {1, 2, 3}));
  CHECK(dll.sealFile((folder + L"missing").c_str(), kept.c_str()) == 0);
  CHECK(dll.openFile(small.c_str(), kept.c_str()) == 0);  // not sealed
  CHECK(dll.sealFile((folder + L"plain-too-large").c_str(), kept.c_str()) == 0);
  CHECK(dll.sealFile(nullptr, kept.c_str()) == 0 && dll.openFile(kept.c_str(), nullptr) == 0);
  CHECK(Content(kept) == Bytes({1, 2, 3}));
  CHECK(dll.openFile(small.c_str(), (folder + L"not-made").c_str()) == 0);
  CHECK(!Exists(folder + L"not-made"));
  CHECK(dll.sealFile(small.c_str(), (folder + L"no-folder\\x").c_str()) == 0);

  const std::wstring aFolder = folder + L"a-folder";
  CHECK(CreateDirectoryW(aFolder.c_str(), nullptr) != FALSE);
  CHECK(dll.sealFile(small.c_str(), aFolder.c_str()) == 0);
  CHECK((GetFileAttributesW(aFolder.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0);

  const std::wstring readOnly = folder + L"read-only";
  CHECK(WriteAll(readOnly, {4, 5, 6}));
  CHECK(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY) != FALSE);
  CHECK(dll.sealFile(small.c_str(), readOnly.c_str()) == 0);
  CHECK(Content(readOnly) == Bytes({4, 5, 6}));
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);

  // Held open by another program that shares it with nobody: the new file is
  // written in full, and then cannot take the destination's place.
  const std::wstring busy = folder + L"busy";
  CHECK(WriteAll(busy, {7, 8, 9}));
  const HANDLE holder = CreateFileW(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  CHECK(holder != INVALID_HANDLE_VALUE);
  CHECK(dll.sealFile(small.c_str(), busy.c_str()) == 0);
  CloseHandle(holder);
  CHECK(Content(busy) == Bytes({7, 8, 9}));

  CHECK(StrayTemporaries(folder) == 0);
}

// A pipe or a device, as destination or source: 0 at once, and a pipe is not
// even opened (its server sees no client).
void TestPipesAndDevices(const Exports& dll, const std::wstring& folder) {
  const std::wstring pipe = L"encryption-dll-test-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeW((L"\\\\.\\pipe\\" + pipe).c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 0, 0, 0, nullptr);
  CHECK(server != INVALID_HANDLE_VALUE);
  CHECK(NeverOpened(server));
  const std::wstring small = folder + L"plain-small";
  const std::wstring kept = folder + L"kept-from-devices";
  CHECK(WriteAll(kept, {1, 2, 3}));
  const std::wstring names[] = {
      L"\\\\.\\pipe\\" + pipe,
      L"//./pipe/" + pipe,
      L"\\\\?\\pipe\\" + pipe,
      L"\\\\.\\PIPE\\" + pipe,
      L"\\\\localhost\\pipe\\" + pipe,
      L"NUL",
      L"nul.sealed",
      folder + L"CON",
      folder + L"com1.sealed",
      L"LPT1",
      L"CONOUT$",
      L"\\\\.\\NUL",
      L"\\\\.\\COM1",
      L"\\\\?\\GLOBALROOT\\Device\\Null",
  };
  for (const std::wstring& name : names) {
    CHECK_FOR(ReturnedWithin(dll.sealFile, small, name) == 0, name.c_str());
    CHECK_FOR(ReturnedWithin(dll.sealFile, name, kept) == 0, name.c_str());
    CHECK_FOR(NeverOpened(server), name.c_str());
  }
  CHECK(Content(kept) == Bytes({1, 2, 3}));
  CHECK(StrayTemporaries(folder) == 0);
  // The probe itself: a client that opens the pipe is seen.
  const HANDLE client = CreateFileW((L"\\\\.\\pipe\\" + pipe).c_str(), GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  CHECK(client != INVALID_HANDLE_VALUE && !NeverOpened(server));
  CloseHandle(client);
  CloseHandle(server);
}

// A folder that takes no new file, holding files that may be written: those
// are overwritten in place, to exactly the new bytes, growing or shrinking.
void TestInPlace(const Exports& dll, const std::wstring& folder, const std::wstring& inPlace) {
  // The folder really refuses a new file, else this would test the rename.
  const HANDLE probe = CreateFileW((inPlace + L"probe").c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  CHECK(probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED);
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);

  struct Case {
    const wchar_t* file;
    Bytes old;
    bool seal;
    const wchar_t* source;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"grows", Pattern(5, 17), true, L"plain-largest", L"linux-largest.sealed"},
      {L"shrinks", Pattern(10000, 29), false, L"linux-small.sealed", L"plain-small"},
      {L"same-size", Pattern(32, 41), true, L"plain-small", L"linux-small.sealed"},
      {L"from-empty", {}, true, L"plain-binary", L"linux-binary.sealed"},
  };
  for (const Case& c : cases) {
    const std::wstring destination = inPlace + c.file;
    CHECK_FOR(WriteAll(destination, c.old), c.file);
    const FileFunction function = c.seal ? dll.sealFile : dll.openFile;
    CHECK_FOR(function((folder + c.source).c_str(), destination.c_str()) == 1, c.file);
    CHECK_FOR(Content(destination) == Content(folder + c.expected), c.file);
  }
  // No new file is made there.
  CHECK(dll.sealFile((folder + L"plain-small").c_str(), (inPlace + L"not-there").c_str()) == 0);
  CHECK(!Exists(inPlace + L"not-there"));
}

// Under the script's 4 KiB limit on any file this program writes: a write of
// a larger sealed file fails part way, and the destination is as it was.
void TestFailingWrites(const Exports& dll, const std::wstring& folder,
                       const std::wstring& inPlace) {
  const std::wstring largest = folder + L"plain-largest";  // seals to kLargestOpenedFile bytes
  // The limit holds (this program's own write fails too), and small files
  // are still written.
  const std::wstring probe = folder + L"limit-probe";
  CHECK(!WriteAll(probe, Pattern(8192, 3)));
  DeleteFileW(probe.c_str());
  CHECK(dll.sealFile((folder + L"plain-small").c_str(), (folder + L"limited-small").c_str()) == 1);

  // Through a new file beside the destination, which is removed.
  const std::wstring kept = folder + L"limited-kept";
  CHECK(WriteAll(kept, {7, 8, 9}));
  CHECK(dll.sealFile(largest.c_str(), kept.c_str()) == 0);
  CHECK(Content(kept) == Bytes({7, 8, 9}));
  CHECK(dll.sealFile(largest.c_str(), (folder + L"limited-new").c_str()) == 0);
  CHECK(!Exists(folder + L"limited-new"));
  CHECK(StrayTemporaries(folder) == 0);

  // In place: the old bytes and the old length are put back.
  if (inPlace.empty()) return;
  const std::wstring fails = inPlace + L"fails";
  const Bytes old = Pattern(100, 53);
  CHECK(WriteAll(fails, old));
  CHECK(dll.sealFile(largest.c_str(), fails.c_str()) == 0);
  CHECK(Content(fails) == old);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool limited = argc == 5 && std::wstring(argv[1]) == L"--write-limit";
  if (argc != 4 && !limited) {
    std::fprintf(stderr, "usage: dll_test [--write-limit] FOLDER KEY IN_PLACE_FOLDER\n");
    return 2;
  }
  if (limited) ++argv;
  const std::wstring folder = std::wstring(argv[1]) + L"\\";
  const std::wstring inPlace =
      std::wstring(argv[3]) == L"-" ? std::wstring() : std::wstring(argv[3]) + L"\\";

  Exports dll;
  if (!Load(argv[2], &dll)) return 1;
  if (limited) {
    TestFailingWrites(dll, folder, inPlace);
  } else {
    TestBuffers(dll);
#if defined(__i386__)
    TestUnalignedCallers(dll);
#endif
    TestFiles(dll, folder);
    TestFailures(dll, folder);
    TestPipesAndDevices(dll, folder);
    if (!inPlace.empty()) TestInPlace(dll, folder, inPlace);
  }
  if (inPlace.empty()) std::printf("in place: not tested (no folder that refuses new files)\n");

  FreeLibrary(dll.library);
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
