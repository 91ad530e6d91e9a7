#include "cli/single_file.h"

#include <errno.h>
#include <string.h>

#include <optional>
#include <string>

#include "cli/counted.h"
#include "cli/json_report.h"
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

// What came of the one file, for the --json report: the human messages
// have been told already, on standard error.
struct Told {
  enum { kNothing, kDone, kSkipped, kUpToDate, kRefused } kind = kNothing;
  std::string message;  // kRefused: "name: why"
  uintmax_t bytes = 0;  // kDone
};

// Tells |message|, a refusal, and keeps it in |*told|; kSomeFailed.
int Refuse(const std::string& message, Told* told) {
  Say(message);
  told->kind = Told::kRefused;
  told->message = message;
  return kSomeFailed;
}

// How a path is named in a message.
std::string NameOf(const std::string& path, const char* standard) {
  return path == kStandard ? std::string(standard) : Shown(path);
}

std::string FolderSource(Action action) {
  return refusal::FolderAsSource(action == Action::kSeal ? "seal" : "open");
}

// Reads |source| ("-": standard input) whole, and seals or opens it into
// |result| (a sealed file sealed again only with |allowSealed|); for
// kVerify, |result| is what it opens to. |*count| is the source's size when
// sealing, else the bytes it opens to. The reason when it cannot.
std::optional<std::string> Make(Action action, const std::string& source, bool allowSealed,
                                Bytes* result, uintmax_t* count) {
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
  std::optional<std::string> reason = Transform(action, content, allowSealed, result);
  *count = action == Action::kSeal ? content.size() : result->size();
  return reason;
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
                const Arguments& arguments, Told* told) {
  if (outcome.skipped && arguments.run.dryRun) {
    if (!arguments.quiet) {
      PrintedReport::PrintLine(arguments.json,
                               PrintedReport::SkippedLine(true, destination, Skip::kExists));
    }
    told->kind = Told::kSkipped;
  } else if (outcome.skipped) {
    if (!arguments.quiet) Say("skipped " + destination + ": already exists");
    told->kind = Told::kSkipped;
  } else if (!outcome.done) {
    Refuse(outcome.message, told);
  } else {
    told->kind = Told::kDone;
    told->bytes = outcome.bytes;
  }
  if (const int status = Interrupted(action, outcome, arguments.run)) return status;
  return outcome.done || outcome.skipped ? kSuccess : kSomeFailed;
}

// The options of the one file's write: with --update, a destination that
// is not up to date is replaced.
RunOptions WriteOptions(const Arguments& arguments) {
  RunOptions options = arguments.run;
  options.force = options.force || options.update;
  return options;
}

// With --verbose or --dry-run, the line of the one file done (or that
// would be) into |destinationName|.
void TellDone(Action action, const Arguments& arguments, const std::string& sourceName,
              const std::string& destinationName, bool replaced) {
  if (arguments.quiet || !(arguments.verbose || arguments.run.dryRun)) return;
  FileDone done = {sourceName, destinationName, 0, replaced};
  PrintedReport::PrintLine(arguments.json,
                           PrintedReport::DoneLine(action, arguments.run.dryRun, done));
}

// A dry run into the file |destination|: what the write would find there,
// nothing written; the exit status.
int WouldWrite(Action action, const Arguments& arguments, const std::string& sourceName,
               uintmax_t count, Told* told) {
  const std::string& destination = arguments.paths[1];
  const platform::PathKind kind = platform::KindOfPath(destination);
  std::string folderPath, name;
  (void)platform::SplitFileName(destination, &folderPath, &name);
  platform::Identity identity;
  std::string refused;
  if (kind == platform::PathKind::kFolder) {
    refused = refusal::kIsFolder;
  } else if (!platform::FolderIdentity(folderPath, &identity)) {
    refused = refusal::kFolderMissing;
  } else if (platform::NameExists(destination) && !WriteOptions(arguments).force) {
    refused = refusal::kExists;
  }
  if (!refused.empty()) return Refuse(Refused(destination, refused).message, told);
  TellDone(action, arguments, sourceName, Shown(destination), platform::NameExists(destination));
  told->kind = Told::kDone;
  told->bytes = count;
  return kSuccess;
}

// Between two files: the file operations.
int FileToFile(Action action, const Arguments& arguments, Told* told) {
  const std::string sourceName = Shown(arguments.paths[0]);
  const std::string destinationName = Shown(arguments.paths[1]);
  if (arguments.run.dryRun) {
    Bytes bytes;
    uintmax_t count = 0;
    platform::SourceRead read;
    if (auto refused =
            MakeResult(action, kNoFolder, arguments.paths[0], true, arguments.run.allowSealed,
                       arguments.paths[0], &bytes, &count, &read)) {
      return Refuse(refused->message, told);
    }
    return WouldWrite(action, arguments, sourceName, count, told);
  }
  // A signal now stops the run only once the file in hand is written.
  platform::CatchStopSignals();
  const bool replacing = platform::NameExists(arguments.paths[1]);
  const Outcome outcome =
      TransformFile(action, arguments.paths[0], arguments.paths[1], WriteOptions(arguments));
  if (outcome.done) TellDone(action, arguments, sourceName, destinationName, replacing);
  return TellOutcome(action, outcome, destinationName, arguments, told);
}

// With --update: whether the file |destination| is as new as the file
// |source| or newer, links followed, so that neither need be read.
bool UpToDate(const std::string& source, const std::string& destination) {
  const platform::NameStatus from = platform::StatusOf(kNoFolder, source, true);
  const platform::NameStatus to = platform::StatusOf(kNoFolder, destination, true);
  return from.kind == platform::NameKind::kOther && to.kind == platform::NameKind::kOther &&
         AsLateAs(to.modified, from.modified);
}

int SealOrOpenTold(Action action, const Arguments& arguments, Told* told) {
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
    return Refuse(sourceName + ": " + FolderSource(action), told);
  }
  // Resuming: a destination already there is left alone before anything is
  // read, whatever the source is (missing, too large or a stream waiting
  // for its writer). A folder there is no result to keep: it is refused,
  // as it is without --skip-existing, once again without reading.
  if (arguments.run.skipExisting && !toStream && platform::NameExists(destination)) {
    if (destinationKind == platform::PathKind::kFolder) {
      return Refuse(Refused(destination, refusal::kIsFolder).message, told);
    }
    Outcome skipped = {false, {}, 0};
    skipped.skipped = true;
    return TellOutcome(action, skipped, destinationName, arguments, told);
  }
  if (arguments.run.update && sourceKind != platform::PathKind::kStream && !toStream &&
      UpToDate(source, destination)) {
    if (!arguments.quiet && (arguments.verbose || arguments.run.dryRun)) {
      PrintedReport::PrintLine(
          arguments.json,
          PrintedReport::SkippedLine(arguments.run.dryRun, destinationName, Skip::kUpToDate));
    }
    told->kind = Told::kUpToDate;
    return kSuccess;
  }
  if (sourceKind != platform::PathKind::kStream && !toStream) {
    return FileToFile(action, arguments, told);
  }
  if (arguments.run.dryRun) {
    // Read and sealed or opened all the same, so that a refusal is told; a
    // stream destination is not even opened.
    Bytes bytes;
    uintmax_t count = 0;
    if (auto reason = Make(action, source, arguments.run.allowSealed, &bytes, &count)) {
      return Refuse(sourceName + ": " + *reason, told);
    }
    if (!toStream) return WouldWrite(action, arguments, sourceName, count, told);
    TellDone(action, arguments, sourceName, destinationName, false);
    told->kind = Told::kDone;
    told->bytes = count;
    return kSuccess;
  }

  // A stream destination is opened first (a named pipe: once its reader
  // comes), so that a terminal is refused before anything is read, and a
  // reader waits for nothing when the input is then refused: the stream is
  // closed with nothing written.
  platform::OutputStream out;
  if (toStream && destination != kStandard) {
    if (const int error = out.Open(destination)) {
      return Refuse(destinationName + ": " +
                        (error == EEXIST
                             ? std::string(refusal::kNoLongerStream)
                             : refusal::kCannotBeWritten + std::string(platform::ErrorText(error))),
                    told);
    }
  }
  if (toStream && action == Action::kSeal && out.IsTerminal()) {
    return Refuse(destinationName +
                      " is a terminal: sealed bytes are not written to one; "
                      "redirect it to a file or a pipe",
                  told);
  }
  Bytes bytes;
  uintmax_t count = 0;
  if (auto reason = Make(action, source, arguments.run.allowSealed, &bytes, &count)) {
    return Refuse(sourceName + ": " + *reason, told);
  }
  if (toStream) {
    int error = out.Write(bytes.data(), bytes.size());
    if (const int closed = out.Close(); error == 0) error = closed;
    if (error != 0) {
      return Refuse(destinationName + ": " + refusal::kCannotBeWritten + platform::ErrorText(error),
                    told);
    }
    told->kind = Told::kDone;
    told->bytes = count;
    return kSuccess;
  }
  // From a stream into a file: the file in hand is written whole before a
  // signal stops the run, as between two files.
  platform::CatchStopSignals();
  const bool replacing = platform::NameExists(destination);
  const Outcome outcome =
      WriteDestination(destination, bytes, count, WriteOptions(arguments), nullptr);
  if (outcome.done) TellDone(action, arguments, sourceName, destinationName, replacing);
  return TellOutcome(action, outcome, destinationName, arguments, told);
}

// The --json lines of the one file of |arguments|: its object, when it came
// to anything, and the summary of a run that ends with |status|. The
// standard streams are "-", as the command line names them; |replaced|:
// the destination was there before.
void TellJson(Action action, const Arguments& arguments, const Told& told, bool replaced,
              int status) {
  ReportOptions options;
  options.json = true;
  options.dryRun = arguments.run.dryRun;
  JsonReport json(action, options, nullptr);
  const std::string& source = arguments.paths[0];
  const std::string path = source == kStandard ? source : Shown(source);
  const std::string destination = arguments.paths.size() < 2        ? std::string()
                                  : arguments.paths[1] == kStandard ? arguments.paths[1]
                                                                    : Shown(arguments.paths[1]);
  FolderRunResult result;
  result.found = 1;
  switch (told.kind) {
    case Told::kNothing:
      result.found = 0;
      break;
    case Told::kDone:
      result.done = 1;
      result.bytes = told.bytes;
      json.Done({path, destination, told.bytes, replaced});
      break;
    case Told::kSkipped:
      result.skipped = 1;
      json.Skipped(path, destination, Skip::kExists);
      break;
    case Told::kUpToDate:
      result.upToDate = 1;
      json.Skipped(path, destination, Skip::kUpToDate);
      break;
    case Told::kRefused:
      result.refused = 1;
      json.RefusedFor(path, ReasonOf(NameOf(source, "standard input"), told.message));
      break;
  }
  json.Finish(result, status);
}

}  // namespace

int SealOrOpenOne(Action action, const Arguments& arguments) {
  const std::string& destination = arguments.paths[1];
  // A file there is replaced when the run is done; a stream is written, not
  // replaced.
  const bool existed = arguments.json && destination != kStandard &&
                       platform::KindOfPath(destination) == platform::PathKind::kRegular;
  Told told;
  const int status = SealOrOpenTold(action, arguments, &told);
  if (arguments.json) TellJson(action, arguments, told, existed, status);
  return status;
}

int VerifyStandardInput(const Arguments& arguments) {
  Told told;
  Bytes opened;
  uintmax_t count = 0;
  int status = kSuccess;
  if (auto reason = Make(Action::kOpen, kStandard, false, &opened, &count)) {
    status = Refuse("standard input: " + *reason, &told);
  } else {
    told.kind = Told::kDone;
    told.bytes = opened.size();
    if (!arguments.quiet && !arguments.json) {
      Print("standard input: opens to %s\n", Counted(opened.size(), "byte", "bytes").c_str());
    }
  }
  if (arguments.json) TellJson(Action::kVerify, arguments, told, false, status);
  return status;
}
