// The command's loading of the library (cli/library.h), for a test program
// that links the command's key code and calls it in-process: the library's
// objects are linked into the program already, and nothing is loaded. The
// library "loaded" without trouble, and holds no key, so that the key code
// goes on to the checks of its own.

#include "cli/library.h"

bool LoadLibraryOnce(KeyFrom, const char*) {
  return true;
}

std::string LibraryLoadProblem() {
  return "";
}

int32_t LibraryEncrypt(const uint8_t*, uint8_t*, int32_t) {
  return -1;
}

int32_t LibraryDecrypt(const uint8_t*, uint8_t*, int32_t) {
  return -1;
}
