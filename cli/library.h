// The library as the command reaches it: loaded at run time, once, so that
// the command can first read its options and tell the library where the key
// is. The library takes its key while it loads, from the environment, and
// never again: loading it later would be too late, and linking it would load
// it before main runs.

#ifndef ENCRYPTION_CLI_LIBRARY_H_
#define ENCRYPTION_CLI_LIBRARY_H_

#include <cstdint>
#include <string>

// Loads the library unless something has loaded it already. With a
// |keyFile|, the library takes its key from that file alone:
// ENCRYPTION_KEY_FILE is set to it in this process's environment, and
// ENCRYPTION_KEY removed, just before the load. Only the name goes there,
// never the key. Returns false when the library was loaded already, and so
// keeps the key it took then.
bool LoadLibraryOnce(const char* keyFile);

// Why the library could not be loaded, "" when it loaded; loaded first from
// the environment when nothing has loaded it yet.
std::string LibraryLoadProblem();

// Encrypt and Decrypt of the library, loaded first from the environment as
// it is when nothing has loaded it yet; -1, as the library itself refuses,
// when it could not be loaded. Safe from any number of threads at once, as
// the library's own exports are.
int32_t LibraryEncrypt(const uint8_t* input, uint8_t* output, int32_t n);
int32_t LibraryDecrypt(const uint8_t* input, uint8_t* output, int32_t n);

#endif  // ENCRYPTION_CLI_LIBRARY_H_
