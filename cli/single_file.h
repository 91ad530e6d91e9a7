// The SOURCE DESTINATION form of seal and open, and verify of standard
// input: one file, or one stream, at a time.
//
// Either end may be a stream: "-" is standard input as SOURCE and standard
// output as DESTINATION, and a pipe or a character device named on the
// command line (/dev/stdin, <(...), a named pipe, /dev/stdout) is read or
// written as one. The bytes are those that the file exports write for the
// same content. A stream is read whole before anything is written, no more
// than the one byte past the limit that tells it is too large; so nothing is
// written when the input is refused, and sealed bytes are never written to a
// terminal. Between two regular files, the file operations do the work as
// for any file named on the command line. With --skip-existing, a
// destination already there is left alone before any source is read; with
// --update, one as new as its source or newer is too, and an older one is
// replaced. With --dry-run the source is read and sealed or opened, and
// what would be written is told, nothing written.

#ifndef ENCRYPTION_CLI_SINGLE_FILE_H_
#define ENCRYPTION_CLI_SINGLE_FILE_H_

#include "cli/arguments.h"
#include "cli/sealing.h"

// Seals or opens arguments.paths[0] into arguments.paths[1]; the exit status.
int SealOrOpenOne(Action action, const Arguments& arguments);

// Tells whether standard input opens under the key, and to how many bytes;
// the exit status.
int VerifyStandardInput(const Arguments& arguments);

#endif  // ENCRYPTION_CLI_SINGLE_FILE_H_
