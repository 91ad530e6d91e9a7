// The key, as the command deals with it: whether the library has one, what to
// tell the user when it does not, and making a new one.

#ifndef ENCRYPTION_CLI_KEY_H_
#define ENCRYPTION_CLI_KEY_H_

#include <string>

// Whether the library took a key when it loaded.
bool LibraryHasKey();

// Why the library has no key, and what it reads: one or more lines for the
// user. Never shows any part of a key.
std::string ExplainMissingKey();

// Writes 16 bytes from the operating system's random source to a new file at
// |path|, as 32 hexadecimal digits and a newline, with mode 0600. Refuses to
// overwrite anything, and leaves no file on failure. Returns the reason on
// failure, empty on success.
std::string MakeKeyFile(const std::string& path);

#endif  // ENCRYPTION_CLI_KEY_H_
