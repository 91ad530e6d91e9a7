// The key, as the command deals with it: loading the library so that it takes
// the key from where the user says, whether it has one, what to tell the user
// when it does not, and making a new one.

#ifndef ENCRYPTION_CLI_KEY_H_
#define ENCRYPTION_CLI_KEY_H_

#include <optional>
#include <string>
#include <vector>

// Loads the library so that it takes its key from |keyFile| when given (the
// --key-file option, which wins over both ENCRYPTION_KEY and
// ENCRYPTION_KEY_FILE), else from the environment. A |keyFile| that looks
// like a key and names no file is taken for a key given by mistake: it is
// not passed on, and the library takes no key. Returns the warnings to
// show, one line each (without the "encryption: " prefix): the key file that
// the library reads, from the option or from ENCRYPTION_KEY_FILE, can be read
// or written by its group or others, or is owned by another user. Nothing is
// refused here: without a usable key, LibraryHasKey() is false.
//
// Call it once, before anything seals or opens. Without it, the first seal
// or open loads the library from the environment by itself; a call with a
// |keyFile| after that ends the process, since the library would keep the
// key it took then.
std::vector<std::string> LoadLibraryWithKey(const std::optional<std::string>& keyFile);

// The key's check value: the first three bytes of the block of sixteen zero
// bytes enciphered under the library's key, as six lower-case hexadecimal
// digits, which tell two keys apart without showing either; "" when the
// library has no key.
std::string KeyCheckValue();

// Whether |value| is what may be a key: the whole of it, the value of an
// option given as "--name=VALUE", or the last name of the path it is, is 32
// hexadecimal digits and nothing else but white space, colons or dashes
// between and around them. A key given for a key file's name by mistake
// must not be shown back, nor one at the end of a path; a file name that
// merely is one is not shown either. A name that holds such digits among
// others (a report's identifier, a SHA-1 digest) is no key.
bool LooksLikeKey(const char* value);

// What is wrong with the key file at |file|, read as the library reads it,
// told as the file of --key-file when |fromOption|, else as the file that
// ENCRYPTION_KEY_FILE names; "" when it holds a key. Never shows any part of
// a key, nor a name that looks like one. The key read is wiped before it
// returns.
std::string KeyFileProblem(const char* file, bool fromOption);

// Whether the library took a key when it loaded.
bool LibraryHasKey();

// Why the library has no key, and what it reads: one or more lines for the
// user, about the option's file when --key-file was given. Never shows any
// part of a key, nor a name that looks like one.
std::string ExplainMissingKey();

// Writes 16 bytes from the operating system's random source to a new file at
// |path|, as 32 hexadecimal digits and a newline, with mode 0600. Refuses to
// overwrite anything, and leaves no file on failure but for one: the whole
// key file has its name and its folder then fails to sync, so that the name
// may not survive a power loss (as platform/file_writer.h tells). With
// |path| "-", writes them to standard output instead (a file named "-" is
// "./-"), and refuses when that is a terminal, where the key would show.
// With |checkValue|, the library is then loaded with the new key, which
// it takes from the file or, for "-", from a passage of the process's own
// (platform::KeyPassage), and |*checkValue| is its KeyCheckValue(), "" when
// that cannot be had. Returns the reason on failure, empty on success.
std::string MakeKeyFile(const std::string& path, std::string* checkValue);

#endif  // ENCRYPTION_CLI_KEY_H_
