/*
 * Encryption: seals data with AES-128 in CBC mode under one process-wide key,
 * and opens what it sealed.
 *
 * The key is the cipher key setting, read once while the library loads, from
 * one of two environment variables:
 *   ENCRYPTION_KEY       32 hexadecimal digits, either case: the 16 key bytes
 *   ENCRYPTION_KEY_FILE  the path of a file holding those 32 digits, with
 *                        white space allowed around them
 * Exactly one of the two must be set and well formed. Otherwise the library
 * has no key and every export refuses. There is no set-up call: once loaded,
 * the library is ready.
 *
 * A sealed buffer of n bytes is 16 * ((n + 31) / 16) bytes long: a header
 * block carrying n as decimal text, the data, and zero fill to a whole block,
 * enciphered as one CBC chain from an all-zero starting value. It carries no
 * check value: opening with the wrong key gives noise or a refusal.
 *
 * Every export may be called from any number of threads at once.
 */

#ifndef ENCRYPTION_H_
#define ENCRYPTION_H_

#include <stdint.h>
#if !defined(__cplusplus) && !defined(_WIN32)
#include <uchar.h> /* char16_t */
#elif !defined(__cplusplus)
#include <stddef.h> /* wchar_t: the compiler's own header, where no C library's is at hand */
#endif

#if defined(_WIN32)
#define ENCRYPTION_CALL __stdcall
#else
#define ENCRYPTION_CALL
#endif

/* A path is NUL-terminated UTF-16: char16_t, or on Windows wchar_t, which is
 * 16 bits there; before C++11 named char16_t, the 16-bit unsigned integer
 * that it is laid out as. */
#if defined(_WIN32)
typedef wchar_t EncryptionPathChar;
#elif defined(__cplusplus) && __cplusplus < 201103L
typedef uint16_t EncryptionPathChar;
#else
typedef char16_t EncryptionPathChar;
#endif

/* On Windows a caller imports every export from Encryption.dll, through the
 * import library (libEncryption.dll.a for MinGW, Encryption.lib for MSVC):
 * the library object can only be reached that way, as MSVC's linker makes no
 * stand-in for imported data. The library itself names its exports in its
 * module-definition file. */
#if defined(_WIN32) && !defined(ENCRYPTION_BUILDING_LIBRARY)
#define ENCRYPTION_API __declspec(dllimport)
#elif defined(ENCRYPTION_BUILDING_LIBRARY) && defined(__GNUC__) && !defined(_WIN32)
#define ENCRYPTION_API __attribute__((visibility("default")))
#else
#define ENCRYPTION_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Encrypt seals the |n| bytes at |input| into |output| and returns the sealed
 * length R = 16 * ((n + 31) / 16); exactly R bytes are written, so |output|
 * must have room for them. |input| and |output| may be the same memory, or
 * overlap in any way.
 *
 * Returns -1 and writes nothing when the library has no key, when |output|
 * is NULL, when |input| is NULL and n is not 0 (with n = 0 nothing is read,
 * so a NULL input seals the empty buffer), when n < 0 or n > 2^31 - 32, or
 * when memory runs out.
 */
ENCRYPTION_API int32_t ENCRYPTION_CALL Encrypt(const uint8_t* input, uint8_t* output, int32_t n);

/*
 * Decrypt opens the sealed buffer of |n| bytes at |input| into |output|. It
 * reads no byte beyond the |n| it is given (a trailing partial block is
 * ignored), writes the L data bytes that the header block records, and
 * returns L - 1; |output| must have room for L bytes, which is never more
 * than n - 16. |input| and |output| may be the same memory, or overlap in any
 * way.
 *
 * Returns -1 and writes nothing when the library has no key, when |input| or
 * |output| is NULL, when n < 16, when the recorded length is not a number
 * between 0 and the bytes that follow the header block (a buffer sealed under
 * another key, damaged or cut short), or when memory runs out. An empty sealed
 * buffer also gives -1, with nothing written.
 */
ENCRYPTION_API int32_t ENCRYPTION_CALL Decrypt(const uint8_t* input, uint8_t* output, int32_t n);

/*
 * PEncryptFile seals the file at |source| into the file at |destination|, and
 * PDecryptFile opens a file that PEncryptFile sealed into |destination|. Each
 * path is a NUL-terminated UTF-16 string that stays the caller's. Both return
 * 1 when the destination holds the result, and 0 otherwise.
 *
 * A sealed file is the sealed buffer of the source's N bytes and one more, a
 * zero: 16 * ((N + 32) / 16) bytes. Opening writes back exactly the N bytes.
 * Sources of up to 10,239 bytes can be sealed; sealed files of up to 10,239
 * bytes can be opened, so sources of up to 10,207 bytes go both ways.
 *
 * They return 0 when the library has no key; the source does not exist,
 * cannot be read, is no regular file or is too large; the source does not
 * open under this key (PDecryptFile: not a sealed file, damaged, or sealed
 * under another key); a path is not valid UTF-16; or memory runs out: the
 * destination is then not touched. They also return 0 when the destination
 * cannot be written (its folder does not exist, it is a directory, it is not
 * writable, or a write fails). How the destination is written, what it keeps
 * and what a failure or a kill leaves: platform/file_system.h, WriteFile.
 *
 * Source and destination may be the same file. The file exports may be
 * called from several threads: they take turns on one lock to load the
 * source and seal or open it, and write their destinations side by side.
 */
ENCRYPTION_API int32_t ENCRYPTION_CALL PEncryptFile(const EncryptionPathChar* source,
                                                    const EncryptionPathChar* destination);
ENCRYPTION_API int32_t ENCRYPTION_CALL PDecryptFile(const EncryptionPathChar* source,
                                                    const EncryptionPathChar* destination);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The library object, for C++11 and later (MSVC tells its language level in
 * _MSVC_LANG, as its __cplusplus stays 199711L); older C++ and C see the four
 * functions alone. */
#if defined(__cplusplus) && \
    (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))

/* The name is kept as spelt because it is the name of the interface. */
class EcryptionTool;

/*
 * CEncryptionApp is the class of the library object, theTamselAesApp: the
 * tool that does the sealing, and the two areas in which the library's file
 * operations work. It is built while the library loads and torn down when it
 * unloads; callers only read it.
 *
 * The file exports write the areas, and the library's load count, under
 * their own lock (fileLock, in files/file_exports.cpp), which is not
 * exported: reading the areas through this object while a file export runs
 * on another thread races with it, and may see a mix of two calls' bytes.
 */
class CEncryptionApp {
 public:
  static constexpr int32_t kInputAreaBytes = 10240;
  static constexpr int32_t kOutputAreaBytes = 20480;

  CEncryptionApp();
  ~CEncryptionApp();
  CEncryptionApp(const CEncryptionApp&) = delete;
  CEncryptionApp& operator=(const CEncryptionApp&) = delete;

  /* The sealing tool; empty when the library has no key. */
  EcryptionTool* tool;
  /* The bytes of the last file loaded. Written under fileLock. */
  uint8_t inputArea[kInputAreaBytes];
  /* What the last file operation sealed or opened. Written under fileLock. */
  uint8_t outputArea[kOutputAreaBytes];
};

/* The one library object. */
extern ENCRYPTION_API CEncryptionApp theTamselAesApp;

#endif /* C++11 */

#endif /* ENCRYPTION_H_ */
