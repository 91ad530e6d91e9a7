// The command's two streams: the report on standard output, whose loss
// is kept to be told at exit, and the messages on standard error.

#ifndef ENCRYPTION_CLI_OUTPUT_H_
#define ENCRYPTION_CLI_OUTPUT_H_

#include <string>

// The command writes to its two streams only through these, which hand the
// text to platform::WriteText: on a console that needs it, names go out in
// the console's own form.

// printf to standard output, keeping the first error for FinishOutput.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf to standard error, as it is: no prefix, no line end added.
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the run's output: flushes and closes standard output and standard
// error, and returns |status|, or 1 in its place when it was 0 and either
// stream lost some of what was written to it. A lost report on standard
// output is told on standard error, while that can still be written.
int FinishOutput(int status);

// "encryption: " and |message| on standard error, a line of its own; every
// name in it already Shown().
void Say(const std::string& message);

#endif  // ENCRYPTION_CLI_OUTPUT_H_
