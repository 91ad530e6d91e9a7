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

#include "platform/file_system.h"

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
  bool pipe;              // a pipe, named or not (/dev/fd/N of a shell's <(...), \\.\pipe\NAME)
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

// Reads a key file that is a pipe, |path|, or standard input when |path| is
// null, to its end, waiting for its writer, straight into |buffer| (no
// buffer of the runtime's holds a copy), and sets |*size|. Standard input
// may be a pipe or a file, read from where it stands; on Windows a console
// there is no key file (kNotRegular). kTooLarge when it gives more than
// |capacity| bytes; kNotRegular when |path| is no pipe once opened (on
// Windows, no pipe by its name, \\.\pipe\NAME, which alone is opened); on
// kCannotOpen and kFailed, |*error| is the error number.
ReadStatus ReadPipedKey(const char* path, char* buffer, size_t capacity, size_t* size,
                        int* error) noexcept;

// A name that gives the bytes handed to it once, to the one reader that
// opens it: how the library, which reads its key from a file named in the
// environment as it loads, takes a key that came from no file of its own
// without the key ever entering the environment. On POSIX systems a pipe of
// the process's own, named /dev/fd/N, its writing end closed once the bytes
// are in it. On Windows a named pipe of one instance, which the current
// user alone may open, served by a thread of the process's own that is
// running before Open returns: it writes the bytes to the first reader and
// closes the pipe. The passage is to be opened before the library is
// loaded, and outlive the load.
class KeyPassage {
 public:
  KeyPassage() = default;
  ~KeyPassage();
  KeyPassage(const KeyPassage&) = delete;
  KeyPassage& operator=(const KeyPassage&) = delete;

  // Puts the |size| bytes at |bytes| (a key file's, at most 4,096) in the
  // passage, which the caller may wipe then. 0, or the error number.
  int Open(const char* bytes, size_t size) noexcept;

  // The name that the library is to read the bytes from.
  const std::string& name() const { return name_; }

 private:
  struct Server;        // what a thread serves the bytes with, where one does
  long long end_ = -1;  // the reading end, as the system numbers it, where it has one
  Server* server_ = nullptr;
  std::string name_;
};

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_KEYS_H_
