// The library as the command reaches it: loaded at run time, once, so that
// the command can first read its options and tell the library where the key
// is. The library takes its key while it loads, from the environment, and
// never again: loading it later would be too late, and linking it would load
// it before main runs.

#ifndef ENCRYPTION_CLI_LIBRARY_H_
#define ENCRYPTION_CLI_LIBRARY_H_

#include <cstdint>
#include <string>

// Where the library is to take its key from as it loads.
enum class KeyFrom {
  kEnvironment,  // ENCRYPTION_KEY or ENCRYPTION_KEY_FILE, as the process has them
  kFile,         // the key file named, alone
  kNowhere,      // nowhere: the library loads with no key
};

// Loads the library unless something has loaded it already, taking its key
// as |from| says. kFile: ENCRYPTION_KEY_FILE is set to |keyFile| in this
// process's environment, and ENCRYPTION_KEY removed, just before the load;
// only the name goes there, never the key. kNowhere: both are removed.
// Returns false when the library was loaded already, and so keeps the key
// it took then.
bool LoadLibraryOnce(KeyFrom from, const char* keyFile);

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
