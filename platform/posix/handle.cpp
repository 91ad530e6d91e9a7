/*
 * Gives each open descriptor one owner that closes it: assignment closes the old one before taking
 * the other's, and a second owner gets a duplicate with its own number.
 */
#include "platform/handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"

namespace platform {

Handle& Handle::operator=(Handle&& other) noexcept {
  // Without this test a self-move would close the descriptor and lose it.
  if (this != &other) {
    Reset();
    native_ = other.Release();
  }
  return *this;
}

void Handle::Reset() {
  if (native_ >= 0) close(static_cast<int>(native_));
  native_ = kNone;
}

Handle Duplicate(const Handle& handle) {
  return Handle(fcntl(Fd(handle), F_DUPFD_CLOEXEC, 0));
}

bool IdentityOf(const Handle& handle, Identity* identity) {
  struct stat status;
  if (fstat(Fd(handle), &status) != 0) return false;
  *identity = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  return true;
}

}  // namespace platform
