// The encryption command's process: its standard streams, the signals that
// would end it in the midst of a write, and the signals that ask it to stop.
// On Windows the console's control events (Ctrl-C, Ctrl-Break, the window
// closing) are its stop signals, told by the numbers and names of
// platform/windows/process.cpp, and there are no write signals to ignore.

#ifndef ENCRYPTION_PLATFORM_PROCESS_H_
#define ENCRYPTION_PLATFORM_PROCESS_H_

#include <cstddef>

namespace platform {

// Puts a descriptor that takes no writes where standard input, output or
// error is closed, so that no file the command opens takes its number (a
// report would then be written into it); a report written to a closed
// stream still fails, with EBADF, and is told at exit. Standard input and
// output carry bytes as they are (binary mode, where the C runtime has
// another).
void KeepStandardStreamsOpen();

// Ignores SIGPIPE and SIGXFSZ, which by default end the process at the
// write that raises them: a report sent to a pipe whose reader has gone,
// and a file written past the file size limit (ulimit -f). Ignored, such a
// write fails instead, with EPIPE or EFBIG, and is told and counted like
// any other write that fails, and the run goes on to its end and its
// summary. The command starts no other program, which would inherit this.
void IgnoreWriteSignals();

// From now on, SIGINT, SIGTERM and SIGHUP only mark the process as asked to
// stop, for the work loop to see between files; a signal that the process
// was started with ignored (nohup) stays ignored. System calls that a
// signal interrupts are restarted.
void CatchStopSignals();

// The signal that asked the process to stop, or 0.
int StopSignal();

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* SignalName(int signal);

// From now on, an exception that nothing catches ends the process at once
// with |status| (and |line| written on standard error) when it says that
// memory ran out, where the code that would refuse one file cannot even
// make its message; as a kill would, not with SIGABRT and a core. Any other
// ends the process as before. |line| must outlive the process.
void EndOnOutOfMemory(int status, const char* line);

// The processors this process may run on, at least 1.
unsigned AvailableProcessors();

// Raises the process's limit of open descriptors (on Windows, which has no
// such limit, returns |wanted|) as far as it may go by
// itself, up to |wanted|, and returns the limit it then has.
size_t RaiseOpenFileLimit(size_t wanted);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_PROCESS_H_
