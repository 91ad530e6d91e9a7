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
#include <string>

namespace platform {

// Fills |bytes| from the operating system's random source. Returns 0, or the
// error number.
int RandomBytes(uint8_t* bytes, size_t count) noexcept;

// Who may reach a file, as its owner and mode say.
struct FileAccess {
  unsigned mode;  // the permission bits, as chmod takes them (0644)
  bool groupReads, groupWrites, othersRead, othersWrite;
  bool ownedByUser;       // owned by the user the process runs as (its effective user)
  unsigned long owner;    // the owner's user id
  std::string ownerName;  // the owner's account name, where the system names owners so
  bool regular;           // a regular file (not a folder, a device, a pipe)
};

// The access of the file at |path|, links followed to the file they lead to;
// nullopt when there is no such file or it cannot be looked at.
std::optional<FileAccess> AccessOf(const char* path) noexcept;

// The words of the command's warnings about a key file, in the system's own
// terms: a mode and chmod on POSIX systems, an access list and icacls on
// Windows.

// What, in parentheses, shows who may reach the file: "mode 0644".
std::string AccessWords(const FileAccess& access);

// The advice that makes a file private, for the file shown as |name|, or
// for one whose name may not be shown when |name| is null: "chmod 600 NAME",
// "chmod 600 on it".
std::string PrivateAdvice(const std::string* name);

// Who owns the file, in parentheses after "another user": "uid 1001".
std::string OwnerWords(const FileAccess& access);

// How a file for its owner alone is told: "with mode 600".
const char* PrivateFileWords() noexcept;

// How the file that keygen makes is told, in parentheses: "mode 0600".
const char* NewKeyFileWords() noexcept;

// Sets the environment variable |name| to |value| in this process (for the
// code it loads from now on), or removes it when |value| is null. Returns
// 0, or the error number.
int SetEnvironment(const char* name, const char* value) noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_KEYS_H_
