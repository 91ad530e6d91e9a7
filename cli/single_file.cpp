#include "cli/single_file.h"

#include <errno.h>
#include <string.h>

#include <optional>
#include <string>

#include "cli/counted.h"
#include "cli/operations.h"
#include "cli/output.h"
#include "cli/refusals.h"
#include "cli/report.h"
#include "cli/shown_name.h"
#include "cli/walk.h"
#include "platform/error_text.h"
#include "platform/file_writer.h"
#include "platform/process.h"
#include "platform/streams.h"

namespace {

constexpr char kStandard[] = "-";

// How a path is named in a message.
std::string NameOf(const std::string& path, const char* standard) {
  return path == kStandard ? std::string(standard) : Shown(path);
}

std::string FolderSource(Action action) {
  return refusal::FolderAsSource(action == Action::kSeal ? "seal" : "open");
}

// Reads |source| ("-": standard input) whole, and seals or opens it into
// |result| (a sealed file sealed again only with |allowSealed|); for
// kVerify, |result| is what it opens to. The reason when it
// cannot.
std::optional<std::string> Make(Action action, const std::string& source, bool allowSealed,
                                Bytes* result) {
  const size_t limit = LimitFor(action);
  Bytes content(limit);
  const platform::Input input =
      platform::ReadInput(source == kStandard ? std::string() : source, content.data(), limit);
  switch (input.result) {
    case platform::InputResult::kRead:
      break;
    case platform::InputResult::kMissing:
      return refusal::kNoSuchFile;
    case platform::InputResult::kFolder:
      return FolderSource(action);
    case platform::InputResult::kTooLarge:
      return TooLargeReason(action, input.size);
    case platform::InputResult::kFailed:
      return std::string(platform::ErrorText(input.error));  // as the file operations tell it
  }
  content.resize(static_cast<size_t>(input.size));
  return Transform(action, content, allowSealed, result);
}

// Tells a signal that came while the one file was written, with what came
// of the file, as a run's summary counts it (the files skipped only with
// --skip-existing, as there), and returns its exit status; 0 when none came.
int Interrupted(Action action, const Outcome& outcome, const RunOptions& options) {
  const int signal = platform::StopSignal();
  if (signal == 0) return 0;
  const bool refused = !outcome.done && !outcome.skipped;
  std::string summary = std::string("interrupted by ") + platform::SignalName(signal) + ": " +
                        (action == Action::kSeal ? "sealed " : "opened ") +
                        Counted(outcome.done ? 1 : 0, "file", "files");
  if (options.skipExisting) summary += std::string(", skipped ") + (outcome.skipped ? "1" : "0");
  Say(summary + ", refused " + (refused ? "1" : "0"));
  return 128 + signal;
}

// Tells how the one file went, into |destination| (as shown): its refusal,
// or that it was skipped; and a signal that came while it was written. The
// exit status.
int TellOutcome(Action action, const Outcome& outcome, const std::string& destination,
                const Arguments& arguments) {
  if (outcome.skipped) {
    if (!arguments.quiet) Say("skipped " + destination + ": already exists");
  } else if (!outcome.done) {
    Say(outcome.message);
  }
  if (const int status = Interrupted(action, outcome, arguments.run)) return status;
  return outcome.done || outcome.skipped ? kSuccess : kSomeFailed;
}

// Between two files: the file operations.
int FileToFile(Action action, const Arguments& arguments) {
  // A signal now stops the run only once the file in hand is written.
  platform::CatchStopSignals();
  return TellOutcome(action,
                     TransformFile(action, arguments.paths[0], arguments.paths[1], arguments.run),
                     Shown(arguments.paths[1]), arguments);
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
  // Resuming: a destination already there is left alone before anything is
  // read, whatever the source is (missing, too large or a stream waiting
  // for its writer). A folder there is no result to keep: it is refused,
  // as it is without --skip-existing, once again without reading.
  if (arguments.run.skipExisting && !toStream && platform::NameExists(destination)) {
    if (destinationKind == platform::PathKind::kFolder) {
      Say(Refused(destination, refusal::kIsFolder).message);
      return kSomeFailed;
    }
    Outcome skipped = {false, {}, 0};
    skipped.skipped = true;
    return TellOutcome(action, skipped, destinationName, arguments);
  }
  if (sourceKind != platform::PathKind::kStream && !toStream) return FileToFile(action, arguments);

  // A stream destination is opened first (a named pipe: once its reader
  // comes), so that a terminal is refused before anything is read, and a
  // reader waits for nothing when the input is then refused: the stream is
  // closed with nothing written.
  platform::OutputStream out;
  if (toStream && destination != kStandard) {
    if (const int error = out.Open(destination)) {
      Say(destinationName + ": " +
          (error == EEXIST ? std::string(refusal::kNoLongerStream)
                           : refusal::kCannotBeWritten + std::string(platform::ErrorText(error))));
      return kSomeFailed;
    }
  }
  if (toStream && action == Action::kSeal && out.IsTerminal()) {
    Say(destinationName +
        " is a terminal: sealed bytes are not written to one; redirect it to a file or a pipe");
    return kSomeFailed;
  }
  Bytes bytes;
  if (auto reason = Make(action, source, arguments.run.allowSealed, &bytes)) {
    Say(sourceName + ": " + *reason);
    return kSomeFailed;
  }
  if (toStream) {
    int error = out.Write(bytes.data(), bytes.size());
    if (const int closed = out.Close(); error == 0) error = closed;
    if (error != 0) {
      Say(destinationName + ": " + refusal::kCannotBeWritten + platform::ErrorText(error));
      return kSomeFailed;
    }
    return kSuccess;
  }
  // From a stream into a file: the file in hand is written whole before a
  // signal stops the run, as between two files.
  platform::CatchStopSignals();
  return TellOutcome(action,
                     WriteDestination(destination, bytes, bytes.size(), arguments.run, nullptr),
                     destinationName, arguments);
}

int VerifyStandardInput(const Arguments& arguments) {
  Bytes opened;
  if (auto reason = Make(Action::kOpen, kStandard, false, &opened)) {
    Say("standard input: " + *reason);
    return kSomeFailed;
  }
  if (!arguments.quiet) {
    Print("standard input: opens to %s\n", Counted(opened.size(), "byte", "bytes").c_str());
  }
  return kSuccess;
}
