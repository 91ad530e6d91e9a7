// What the encryption command needs of the system to deal with keys: random
// bytes for a new one, the owner and mode of a key file, and the environment
// variables through which it tells the library where its key is. A new key
// sent to standard output goes through platform::OutputStream
// (platform/streams.h).

#ifndef ENCRYPTION_PLATFORM_KEYS_H_
#define ENCRYPTION_PLATFORM_KEYS_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

// Fills |bytes| from the operating system's random source. Returns 0, or the
// error number.
int RandomBytes(uint8_t* bytes, size_t count) noexcept;

// Who may reach a file, as its owner and mode say.
struct FileAccess {
  unsigned mode;  // the permission bits, as chmod takes them (0644)
  bool groupReads, groupWrites, othersRead, othersWrite;
  bool ownedByUser;     // owned by the user the process runs as (its effective user)
  unsigned long owner;  // the owner's user id
  bool regular;         // a regular file (not a folder, a device, a pipe)
};

// The access of the file at |path|, links followed to the file they lead to;
// nullopt when there is no such file or it cannot be looked at.
std::optional<FileAccess> AccessOf(const char* path) noexcept;

// Sets the environment variable |name| to |value| in this process (for the
// code it loads from now on), or removes it when |value| is null. Returns
// 0, or the error number.
int SetEnvironment(const char* name, const char* value) noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_KEYS_H_
