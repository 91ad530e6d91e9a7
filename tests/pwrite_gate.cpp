// The pwrite of the thread stress test's program. The library's objects are
// linked into the program, so this definition is the one their file writer
// calls; it lives in that program alone, so that no other test runs under it.

#include "pwrite_gate.h"

#include <dlfcn.h>
#include <unistd.h>

thread_local bool holdNextWrite = false;
WriteGate writeGate;

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (holdNextWrite) {
    holdNextWrite = false;
    writeGate.Arrive();
  }
  using Write = ssize_t (*)(int, const void*, size_t, off_t);
  static const auto systemWrite = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "pwrite"));
  return systemWrite(fd, data, size, offset);
}
