#include "cli/two_paths.h"

#include <string.h>

#include <optional>
#include <string>

#include "cli/operations.h"
#include "cli/report.h"
#include "cli/text.h"
#include "cli/walk.h"
#include "platform/posix/file_writer.h"
#include "platform/posix/process.h"
#include "platform/posix/streams.h"

namespace {

constexpr char kStandard[] = "-";
constexpr char kExists[] = "already exists (use --force to replace it)";
// The most links followed from a destination named on the command line, as
// the system itself allows on a path.
constexpr int kMostLinks = 40;

// How a path is named in a message.
std::string NameOf(const std::string& path, const char* standard) {
  return path == kStandard ? std::string(standard) : Shown(path);
}

std::string FolderSource(Action action) {
  return std::string("is a folder (use --out FOLDER to ") +
         (action == Action::kSeal ? "seal" : "open") + " the files in it)";
}

// The words of the file operations for a source past the limit, |size|
// bytes long, or 0 when a stream's length is not known.
std::string TooLarge(Action action, uint64_t size) {
  const bool seal = action == Action::kSeal;
  const uintmax_t limit = seal ? kLargestSource : kLargestSealed;
  return std::string(seal ? "too large to seal: " : "too large for a sealed file: ") +
         (size > 0 ? Grouped(size) : "more than " + Grouped(limit)) + " bytes; " +
         (seal ? "the programs that open sealed files take sources of at most "
               : "a sealed file that opens is at most ") +
         Grouped(limit) + (seal ? " bytes" : " bytes long");
}

// Reads |source| ("-": standard input) whole, and seals or opens it into
// |result|; for kVerify, |result| is what it opens to. The reason when it
// cannot.
std::optional<std::string> Make(Action action, const std::string& source, Bytes* result) {
  const size_t limit = action == Action::kSeal ? kLargestSource : kLargestSealed;
  Bytes content(limit);
  const platform::Input input =
      platform::ReadInput(source == kStandard ? std::string() : source, content.data(), limit);
  switch (input.result) {
    case platform::InputResult::kRead:
      break;
    case platform::InputResult::kMissing:
      return kNoSuchFile;
    case platform::InputResult::kFolder:
      return FolderSource(action);
    case platform::InputResult::kTooLarge:
      return TooLarge(action, input.size);
    case platform::InputResult::kFailed:
      return std::string("cannot be read: ") + strerror(input.error);
  }
  content.resize(static_cast<size_t>(input.size));
  if (action == Action::kSeal) {
    if (!SealBytes(content, result)) return std::string("cannot be sealed");
    return std::nullopt;
  }
  std::optional<Bytes> opened = OpenBytes(content);
  if (!opened) return std::string(kNotSealed);
  *result = std::move(*opened);
  return std::nullopt;
}

// Writes |bytes| to the file |destination| through the file writer, as the
// file operations write a destination named on the command line: without
// |replace| nothing of that name is touched, link or not; with it, a link
// is followed to the file it ends at, which is replaced, and a link that
// appears there meanwhile is refused, not followed. The reason when it
// cannot.
std::optional<std::string> WriteFile(const std::string& destination, const Bytes& bytes,
                                     bool replace) {
  if (platform::KindOfPath(destination) == platform::PathKind::kFolder) return "is a folder";
  std::string target = destination;
  if (replace && !platform::FollowLinks(destination, kMostLinks, &target)) {
    return errno == ELOOP ? std::string("is a chain of links too long to follow")
                          : std::string("is a link that cannot be read: ") + strerror(errno);
  }
  const platform::WriteOutcome outcome =
      platform::WriteFileAtPath(target, bytes.data(), bytes.size(), {replace, true, false});
  switch (outcome.result) {
    case platform::WriteResult::kWritten:
      return std::nullopt;
    case platform::WriteResult::kExists:
      return kExists;
    case platform::WriteResult::kLink:
      return replace ? "has been replaced by a link, not followed" : kExists;
    case platform::WriteResult::kFolder:
      return "is a folder";
    case platform::WriteResult::kNotRegular:
      return "is not a regular file";
    case platform::WriteResult::kFailed:
      break;
  }
  if (outcome.error == ENOENT || outcome.error == ENOTDIR) return "its folder does not exist";
  return std::string("cannot be written: ") + strerror(outcome.error);
}

// Tells a signal that came while a file was written, and returns its exit
// status; 0 when none came.
int Interrupted(Action action, bool done) {
  const int signal = platform::StopSignal();
  if (signal == 0) return 0;
  Say(std::string("interrupted by ") + platform::SignalName(signal) + ": " +
      (action == Action::kSeal ? "sealed " : "opened ") + Counted(done ? 1 : 0, "file", "files") +
      ", refused " + (done ? "0" : "1"));
  return 128 + signal;
}

// Between two files: the file operations.
int FileToFile(Action action, const std::string& source, const std::string& destination,
               const RunOptions& options) {
  // A signal now stops the run only once the file in hand is written.
  platform::CatchStopSignals();
  const Outcome outcome = TransformFile(action, source, destination, options);
  if (!outcome.done) Say(outcome.message);
  if (const int status = Interrupted(action, outcome.done)) return status;
  return outcome.done ? kSuccess : kSomeFailed;
}

}  // namespace

int SealOrOpenOne(Action action, const Arguments& arguments) {
  const std::string& source = arguments.paths[0];
  const std::string& destination = arguments.paths[1];
  const std::string sourceName = NameOf(source, "standard input");
  const std::string destinationName = NameOf(destination, "standard output");
  const platform::PathKind sourceKind =
      source == kStandard ? platform::PathKind::kStream : platform::KindOfPath(source);
  const platform::PathKind destinationKind =
      destination == kStandard ? platform::PathKind::kStream : platform::KindOfPath(destination);
  const bool toStream = destinationKind == platform::PathKind::kStream;

  if (sourceKind == platform::PathKind::kFolder) {
    Say(sourceName + ": " + FolderSource(action));
    return kSomeFailed;
  }
  if (arguments.run.skipExisting && !toStream && destinationKind != platform::PathKind::kFolder &&
      platform::NameExists(destination)) {
    if (!arguments.quiet) Say("skipped " + destinationName + ": already exists");
    return kSuccess;
  }
  if (sourceKind != platform::PathKind::kStream && !toStream) {
    return FileToFile(action, source, destination, arguments.run);
  }

  // A stream destination is opened first (a named pipe: once its reader
  // comes), so that a terminal is refused before anything is read, and a
  // reader waits for nothing when the input is then refused: the stream is
  // closed with nothing written.
  platform::OutputStream out;
  if (toStream && destination != kStandard) {
    if (const int error = out.Open(destination)) {
      Say(destinationName + ": cannot be written: " + strerror(error));
      return kSomeFailed;
    }
  }
  if (toStream && action == Action::kSeal && out.IsTerminal()) {
    Say(destinationName +
        " is a terminal: sealed bytes are not written to one; redirect it to a file or a pipe");
    return kSomeFailed;
  }
  Bytes bytes;
  if (auto reason = Make(action, source, &bytes)) {
    Say(sourceName + ": " + *reason);
    return kSomeFailed;
  }
  if (toStream) {
    int error = out.Write(bytes.data(), bytes.size());
    if (const int closed = out.Close(); error == 0) error = closed;
    if (error != 0) {
      Say(destinationName + ": cannot be written: " + strerror(error));
      return kSomeFailed;
    }
    return kSuccess;
  }
  // From a stream into a file: the file in hand is written whole before a
  // signal stops the run, as between two files.
  platform::CatchStopSignals();
  const std::optional<std::string> reason = WriteFile(destination, bytes, arguments.run.force);
  if (reason) Say(destinationName + ": " + *reason);
  if (const int status = Interrupted(action, !reason)) return status;
  return reason ? kSomeFailed : kSuccess;
}

int VerifyStandardInput(const Arguments& arguments) {
  Bytes opened;
  if (auto reason = Make(Action::kOpen, kStandard, &opened)) {
    Say("standard input: " + *reason);
    return kSomeFailed;
  }
  if (!arguments.quiet) {
    Print("standard input: opens to %s\n", Counted(opened.size(), "byte", "bytes").c_str());
  }
  return kSuccess;
}
