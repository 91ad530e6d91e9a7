// Handles on Windows: a HANDLE kept as an integer, INVALID_HANDLE_VALUE
// (-1) being none, as the platform-neutral header has it.

#include "platform/handle.h"

#include <errno.h>
#include <windows.h>

#include "platform/windows/errors.h"

namespace platform {

// Keeps one owner for each native handle: assignment closes the old one before taking the other's,
// Duplicate opens a second to the same object, and IdentityOf reads the numbers that identify its
// file.
Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    Reset();
    native_ = other.native_;
    // Otherwise a later Reset of |other| would close the handle now held here.
    other.native_ = kNone;
  }
  return *this;
}

void Handle::Reset() {
  if (native_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = kNone;
}

Handle Duplicate(const Handle& handle) {
  HANDLE copy = nullptr;
  // The copy has the same access, and child processes do not inherit it.
  if (!handle.valid() ||
      DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(handle.get()),
                      GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) == FALSE) {
    return Handle();
  }
  return Handle(reinterpret_cast<Handle::Native>(copy));
}

bool IdentityOf(const Handle& handle, Identity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle.get()), &info) == FALSE) {
    errno = ErrnoOf(GetLastError());
    return false;
  }
  identity->device = info.dwVolumeSerialNumber;
  // Widened before the shift, which 32 bits could not hold: high 1 and low 2 give 0x100000002.
  identity->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace platform
