// What the fuzz targets share: they run with the library's own start-up,
// which must have found the key that the fuzz script sets.

#ifndef ENCRYPTION_FUZZ_FUZZ_SUPPORT_H_
#define ENCRYPTION_FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>

#include "encryption.h"

// Stops at once, rather than fuzz a library that refuses everything.
inline void RequireKey() {
  if (theTamselAesApp.tool == nullptr) {
    std::fprintf(stderr, "fuzz: no key; set ENCRYPTION_KEY to 32 hexadecimal digits\n");
    std::abort();
  }
}

// A failed expectation is a finding: abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                   \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "fuzz: check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                             \
    }                                                                                           \
  } while (0)

#endif  // ENCRYPTION_FUZZ_FUZZ_SUPPORT_H_
