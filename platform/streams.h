// What the encryption command's front needs to know of the paths named on its
// command line and of its standard streams: whether a path is a stream (a
// pipe, a terminal, a device) rather than a file, reading and writing a
// stream whole, and whether standard error is a terminal that a progress
// line may be redrawn on.
//
// A stream is read and written the way every program reads and writes one:
// opening a named pipe waits for the other end, and a read or a write waits
// for the data or for room. The folder engine, which never waits on what it
// finds in a folder, keeps its own reader and writer; these serve only the
// paths that the user named as the ends of one seal or open.

#ifndef ENCRYPTION_PLATFORM_STREAMS_H_
#define ENCRYPTION_PLATFORM_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// What a path named on the command line is, links followed.
enum class PathKind {
  kMissing,      // nothing there (a link to nothing included)
  kThroughFile,  // a part of the path before the last is a file, not a folder
  kLoop,         // a chain of links too long, or one that loops
  kUnknown,      // it cannot be looked at (no search permission on the way, say)
  kFolder,
  kRegular,
  kStream,  // a pipe (a FIFO, or the /dev/fd name of one) or a character device
  kOther,   // a socket or a block device
};
PathKind KindOfPath(const std::string& path);

// Whether anything has the name |path|, a link to nothing included.
bool NameExists(const std::string& path);

// Writes the UTF-8 |text| to standard output or standard error (|fd|),
// through the C runtime's stream (stdout, stderr), so that it keeps its place
// among what else is written there. On a Windows console it goes as UTF-16
// (WriteConsoleW), so that every name shows right; anywhere else as the
// bytes it is. False, with errno set, when it could not all be written.
bool WriteText(int fd, const std::string& text);

// Whether |fd| is a terminal (a console on Windows).
bool IsTerminal(int fd);

// Whether |fd| is a terminal on which a line can be drawn again in place: a
// carriage return takes the cursor back, as every terminal but the one that
// TERM=dumb names does.
bool CanRedrawLine(int fd);

// Fewer cases than SourceResult (platform/folders.h): what the user
// named is read whatever it is, links followed, so nothing is refused as a
// link or as no regular file.
enum class InputResult {
  kRead,      // the whole input is in the buffer
  kMissing,   // no such file
  kFolder,    //
  kTooLarge,  // more than the buffer holds; |size| is a regular file's size, else 0
  kFailed,    // see the error number
};

struct Input {
  InputResult result;
  int error;      // errno for kFailed
  uint64_t size;  // bytes read, or for kTooLarge the file's size when known
};

// Reads the whole of |path|, or of standard input when |path| is empty, into
// |buffer|: at most |capacity| bytes and the one byte more that tells a longer
// input, then no more. A pipe or a terminal is read to its end, waiting for
// its data; a named pipe is opened even when no writer has it yet, and waits
// for one.
Input ReadInput(const std::string& path, uint8_t* buffer, size_t capacity);

// A stream opened for writing: standard output, or a named pipe or device.
class OutputStream {
 public:
  // Standard output.
  OutputStream() = default;
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Opens the pipe or device |path|; a named pipe waits for a reader. The
  // errno on failure, else 0; EEXIST when what |path| leads to once opened
  // is no pipe nor character device (a file put in its place meanwhile),
  // which is left as it was.
  int Open(const std::string& path);
  bool IsTerminal() const;
  // Writes all |size| bytes, waiting for room as a pipe asks, straight from
  // |data| with no buffer of the runtime's between (so a new key written
  // here leaves no copy behind that cannot be wiped). The errno on failure,
  // else 0.
  int Write(const uint8_t* data, size_t size);
  // Closes a stream that Open opened: a device may tell a failed write only
  // then. The errno on failure, else 0.
  int Close();

 private:
  int fd_ = kStandardOutput;
  bool owned_ = false;
};

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_STREAMS_H_
