// What the encryption command needs of the system to deal with keys: random
// bytes for a new one, the owner and mode of a key file, the environment
// variables through which it tells the library where its key is, and
// standard output for a new key sent there.

#ifndef ENCRYPTION_PLATFORM_POSIX_KEYS_H_
#define ENCRYPTION_PLATFORM_POSIX_KEYS_H_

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
};

// The access of the file at |path|, links followed to the file they lead to;
// nullopt when there is no such file or it cannot be looked at.
std::optional<FileAccess> AccessOf(const char* path) noexcept;

// Sets the environment variable |name| to |value| in this process (for the
// code it loads from now on), or removes it when |value| is null. Returns
// 0, or the error number.
int SetEnvironment(const char* name, const char* value) noexcept;

// Whether standard output is a terminal.
bool StandardOutputIsTerminal() noexcept;

// Writes the |size| bytes at |data| to standard output, through no buffer of
// the runtime's (no copy of a key is left behind there), until all are
// written or one write fails. Returns 0, or the error number.
int WriteToStandardOutput(const uint8_t* data, size_t size) noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_POSIX_KEYS_H_
