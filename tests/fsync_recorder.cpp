// The fsync of the file writer's test program. The library's objects are
// linked into the program, so this definition is the one their fsync calls
// reach; it lives in that program alone, so that no other test runs under it.

#include "fsync_recorder.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "test_support.h"

std::atomic<bool> recording{false};
std::string watched;
std::vector<SyncRecord> syncs;

extern "C" int fsync(int fd) {
  using Real = int (*)(int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
  if (recording.load()) {
    struct stat status;
    const bool folder = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    syncs.push_back({folder, ReadBytes(watched)});
  }
  return real(fd);
}
