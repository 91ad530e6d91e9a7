/* A program that links Encryption.dll the usual way: with the header and an
 * import library, no LoadLibrary and no GetProcAddress. It is built three
 * times: as C and as C++ by MinGW with libEncryption.dll.a, and as C++ for
 * MSVC's ABI (clang, lld-link) with Encryption.lib, with no C runtime, so it
 * asks Windows' kernel32 for everything itself. scripts/windows.sh runs each
 * under Wine, in a folder that holds the DLL, the program and plain.bin, with
 * the key in the environment (the DLL takes it as the program starts); it
 * calls every export and reads the library object, and leaves sealed.bin
 * and opened.bin there for the script to compare with the Linux build's. */

#include <encryption.h>

#ifdef __cplusplus
#define CLIENT_C extern "C"
#else
#define CLIENT_C
#endif

/* What the program needs of kernel32, declared here: an MSVC build has no
 * Windows headers. */
typedef void* Handle;
#define CLIENT_KERNEL32 CLIENT_C __declspec(dllimport)
CLIENT_KERNEL32 Handle __stdcall CreateFileW(const wchar_t* name, uint32_t access, uint32_t share,
                                             void* security, uint32_t disposition, uint32_t flags,
                                             Handle model);
CLIENT_KERNEL32 int __stdcall ReadFile(Handle file, void* bytes, uint32_t size, uint32_t* read,
                                       void* overlapped);
CLIENT_KERNEL32 int __stdcall WriteFile(Handle file, const void* bytes, uint32_t size,
                                        uint32_t* written, void* overlapped);
CLIENT_KERNEL32 int __stdcall CloseHandle(Handle handle);
CLIENT_KERNEL32 Handle __stdcall GetStdHandle(uint32_t which);
CLIENT_KERNEL32 uint32_t __stdcall GetModuleFileNameW(void* module, wchar_t* name, uint32_t size);
CLIENT_KERNEL32 void __stdcall ExitProcess(uint32_t status);
#define kGenericRead 0x80000000u
#define kFileShareRead 1u
#define kOpenExisting 3u
#define kStdOutput ((uint32_t)-11)
#define kInvalidHandle ((Handle)(intptr_t)-1)

#ifndef __cplusplus
/* The header declares the library object for C++ alone; C reads it by its
 * layout (CEncryptionApp: the tool, then the two areas), under the name that
 * MinGW gives it in C and C++ alike. */
struct EncryptionAppLayout {
  void* tool;
  uint8_t inputArea[10240];
  uint8_t outputArea[20480];
};
extern __declspec(dllimport) struct EncryptionAppLayout theTamselAesApp;
#endif

#ifndef CLIENT_NAME
#define CLIENT_NAME "implicit_client"
#endif

enum { kLargestSource = 10239, kLargestSealed = 10256 };

static int passed, failed;

static void Print(const char* text) {
  uint32_t length = 0, written;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle(kStdOutput), text, length, &written, 0);
}

static void PrintNumber(int32_t value) {
  char digits[12];
  int at = (int)sizeof digits - 1;
  uint32_t rest = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  digits[at] = '\0';
  do {
    digits[--at] = (char)('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) digits[--at] = '-';
  Print(digits + at);
}

static void Check(int condition, const char* what, int line) {
  if (condition) {
    ++passed;
    return;
  }
  ++failed;
  Print(CLIENT_NAME ": failed: ");
  Print(what);
  Print(" (line ");
  PrintNumber(line);
  Print(")\n");
}
#define CHECK(condition) Check((condition) ? 1 : 0, #condition, __LINE__)

static int Same(const uint8_t* a, const uint8_t* b, int32_t n) {
  int32_t i;
  for (i = 0; i < n; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

/* The bytes of the file |path|, at most |room| of them; -1 when it cannot be
 * read or holds more. */
static int32_t ReadAll(const wchar_t* path, uint8_t* bytes, int32_t room) {
  Handle file = CreateFileW(path, kGenericRead, kFileShareRead, 0, kOpenExisting, 0, 0);
  int32_t total = 0;
  uint32_t read = 0;
  if (file == kInvalidHandle) return -1;
  do {
    if (ReadFile(file, bytes + total, (uint32_t)(room + 1 - total), &read, 0) == 0) {
      total = -1;
      break;
    }
    total += (int32_t)read;
  } while (read != 0 && total <= room);
  CloseHandle(file);
  return total > room ? -1 : total;
}

/* |folder| followed by |name|, into |path|. */
static void Join(const wchar_t* folder, const wchar_t* name, wchar_t* path) {
  while (*folder != 0) *path++ = *folder++;
  while (*name != 0) *path++ = *name++;
  *path = 0;
}

static uint8_t plain[kLargestSource + 1], sealed[kLargestSealed + 16], opened[kLargestSealed];
static uint8_t fileBytes[kLargestSealed + 16];
static wchar_t folder[1024], plainPath[1100], sealedPath[1100], openedPath[1100];

static void Buffers(void) {
  static const uint8_t message[] = "sealed through the import library";
  const int32_t n = (int32_t)sizeof message; /* with its NUL */
  int32_t i;
  CHECK(Encrypt(message, sealed, n) == 16 * ((n + 31) / 16));
  CHECK(!Same(sealed + 16, message, 16)); /* the data is enciphered */
  for (i = 0; i < n; ++i) opened[i] = 0xee;
  CHECK(Decrypt(sealed, opened, 16 * ((n + 31) / 16)) == n - 1);
  CHECK(Same(opened, message, n));
  CHECK(Encrypt(message, 0, n) == -1);
  CHECK(Decrypt(sealed, opened, 15) == -1);
}

static void Files(void) {
  int32_t n, sealedSize, i;
  /* The folder that holds the program, where the script left plain.bin. */
  uint32_t length = GetModuleFileNameW(0, folder, 1024);
  CHECK(length > 0 && length < 1024);
  while (length > 0 && folder[length - 1] != L'\\') --length;
  folder[length] = 0;
  Join(folder, L"plain.bin", plainPath);
  Join(folder, L"sealed.bin", sealedPath);
  Join(folder, L"opened.bin", openedPath);

  n = ReadAll(plainPath, plain, kLargestSource);
  CHECK(n > 0);
  if (n <= 0) return;
  CHECK(PEncryptFile(plainPath, sealedPath) == 1);
  sealedSize = ReadAll(sealedPath, fileBytes, (int32_t)sizeof fileBytes - 1);
  CHECK(sealedSize == 16 * ((n + 32) / 16));
  /* A sealed file is the sealed buffer of the source and one zero byte. */
  plain[n] = 0;
  CHECK(Encrypt(plain, sealed, n + 1) == sealedSize);
  CHECK(sealedSize > 0 && Same(sealed, fileBytes, sealedSize));
  /* The library object: its tool, the source it loaded and what it sealed. */
  CHECK(theTamselAesApp.tool != 0);
  CHECK(Same(theTamselAesApp.inputArea, plain, n));
  CHECK(sealedSize > 0 && Same(theTamselAesApp.outputArea, fileBytes, sealedSize));

  CHECK(PDecryptFile(sealedPath, openedPath) == 1);
  for (i = 0; i < n; ++i) fileBytes[i] = (uint8_t)~plain[i];
  CHECK(ReadAll(openedPath, fileBytes, (int32_t)sizeof fileBytes - 1) == n);
  CHECK(Same(fileBytes, plain, n));
  CHECK(Same(theTamselAesApp.outputArea, plain, n));
  /* A source that is not sealed does not open. */
  CHECK(PDecryptFile(plainPath, openedPath) == 0);
}

static int Run(void) {
  Buffers();
  Files();
  Print(CLIENT_NAME ": ");
  PrintNumber(passed);
  Print(" checks passed");
  if (failed != 0) {
    Print(", ");
    PrintNumber(failed);
    Print(" failed");
  }
  Print("\n");
  return failed == 0 && passed > 0 ? 0 : 1;
}

#if defined(_MSC_VER)
/* Built without MSVC's C runtime: the process starts here (lld-link /entry). */
CLIENT_C void __cdecl ClientStart(void) {
  ExitProcess((uint32_t)Run());
}
#else
int main(void) {
  return Run();
}
#endif
