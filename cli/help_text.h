// The help that the commands' --help tells after their usage lines, and
// what the overall help ends with. The limits it tells are the program's
// own constants, so that the help cannot tell another limit than the one
// the command keeps.

#ifndef ENCRYPTION_CLI_HELP_TEXT_H_
#define ENCRYPTION_CLI_HELP_TEXT_H_

#include <string>

// Where the key is read from: the end of every --help of a command that
// uses it, and of the overall help.
inline constexpr char kKeyHelp[] =
    "The key: --key-file FILE names a file that holds it as 32 hexadecimal digits (white\n"
    "space around them is allowed), and wins over the environment; without it, ENCRYPTION_KEY\n"
    "holds the 32 digits, or ENCRYPTION_KEY_FILE names such a file: set exactly one. The\n"
    "command never shows the key.\n";

// What the overall help tells after the options, before kKeyHelp.
inline constexpr char kOverallHelp[] =
    "'encryption COMMAND --help', or 'encryption help COMMAND', tells what a command does\n"
    "and the options it takes.\n";

// What seal and open share: streams, the fence, the walk, a signal.
std::string WriteHelp();

std::string SealHelp();

inline constexpr char kOpenHelp[] =
    "Opens the sealed file SOURCE into DESTINATION under the key. With --out, opens every\n"
    "PATH, and every file in the folders among them, into FOLDER, as seal does.\n"
    "A file that is not a sealed file for the key, or is damaged, is refused and nothing\n"
    "is written for it.\n\n";

std::string VerifyHelp();

inline constexpr char kKeygenHelp[] =
    "Writes a new random key to FILE, as 32 hexadecimal digits and a newline, readable by\n"
    "its owner only (mode 0600). FILE must not exist: a key is never overwritten. With -\n"
    "for FILE, writes the key to standard output, which must not be a terminal (a file\n"
    "named - is ./-). Then tells the new key's check value (see 'encryption fingerprint')\n"
    "on standard error, unless -q.\n";

inline constexpr char kFingerprintHelp[] =
    "Prints the key's check value: the first three bytes of sixteen zero bytes enciphered\n"
    "under the key, as six hexadecimal digits. Two keys with the same check value are, all\n"
    "but certainly, the same key; the check value tells nothing of the key itself.\n";

inline constexpr char kHelpHelp[] =
    "Shows how to use the command, or the help of COMMAND, as COMMAND --help does.\n";

#endif  // ENCRYPTION_CLI_HELP_TEXT_H_
