#include "cli/report.h"

#include <stdio.h>

#include "cli/counted.h"
#include "cli/key.h"
#include "cli/output.h"
#include "platform/process.h"

namespace {

const char* Verb(Action action) {
  switch (action) {
    case Action::kSeal:
      return "sealing";
    case Action::kOpen:
      return "opening";
    case Action::kVerify:
      break;
  }
  return "checking";
}

// "3 of 10 files open under this key", the verb agreeing with the first
// number; |checked| adds the word that tells the files looked at from those
// found.
std::string OpenUnderKey(size_t good, size_t total, bool checked) {
  return Grouped(good) + " of " + Counted(total, "file", "files") + (checked ? " checked" : "") +
         (good == 1 ? " opens" : " open") + " under this key";
}

}  // namespace

PrintedReport::PrintedReport(Action action, const ReportOptions& options)
    : action_(action),
      options_(options),
      progress_(Verb(action), options.progress && !options.quiet) {}

void PrintedReport::Found(size_t total, bool finished) {
  progress_.Found(total, finished);
}

void PrintedReport::Done(const FileDone& done) {
  if (action_ == Action::kVerify && !options_.quiet) {
    progress_.Clear();
    Print("%s: opens to %s\n", done.source.c_str(), Counted(done.bytes, "byte", "bytes").c_str());
  }
  progress_.Step();
}

void PrintedReport::Skipped(const std::string&, const std::string&, Skip) {
  progress_.Step();
}

void PrintedReport::Excluded(const std::string&) {
  progress_.Step();
}

void PrintedReport::Removed(const std::string&, bool) {}

void PrintedReport::Refused(const std::string&, const std::string& message, Refusal why) {
  progress_.Clear();
  if (action_ == Action::kVerify) {
    fflush(stdout);  // keep the two streams in order on a terminal
    Say(message);
  } else {
    Say("refused " + message);
  }
  if (why == Refusal::kDoesNotOpen) ++doesNotOpen_;
  progress_.Step();
}

int PrintedReport::Finish(const FolderRunResult& result) {
  progress_.Clear();
  fflush(stdout);
  // Nothing found: the run could not even begin (its output folder cannot
  // be made), and there is nothing to sum up.
  if (!result.fatal.empty() && result.found == 0) {
    Say(result.fatal);
    return kSomeFailed;
  }
  const size_t finished = result.done + result.skipped + result.refused;
  const size_t left = result.found > finished ? result.found - finished : 0;
  const int signal = platform::StopSignal();
  const std::string interrupted =
      signal == 0 ? std::string()
                  : std::string("interrupted by ") + platform::SignalName(signal) +
                        (result.walkStopped ? " while finding the files: " : ": ");
  const std::string notDone =
      ", " + Grouped(left) + (result.walkStopped ? " found and not " : " not ");

  // After the summary, why the run could not go on, when it could not: the
  // files counted were done (or skipped, or refused) all the same. A stop
  // signal that came meanwhile still gives the exit status.
  const auto ended = [&](int status) {
    if (!result.fatal.empty()) {
      fflush(stdout);
      Say(result.fatal);
    }
    return status;
  };

  if (action_ == Action::kVerify) {
    const size_t checked = result.done + result.refused;
    if (signal != 0) {
      Say(interrupted + OpenUnderKey(result.done, checked, true) + notDone + "checked");
      return ended(128 + signal);
    }
    if (checked > 1) Print("%s\n", OpenUnderKey(result.done, checked, false).c_str());
  } else {
    std::string summary = std::string(action_ == Action::kSeal ? "sealed " : "opened ") +
                          Counted(result.done, "file", "files") + " (" +
                          Counted(result.bytes, "byte", "bytes") + ")";
    if (options_.skipping) summary += ", skipped " + Grouped(result.skipped);
    summary += ", refused " + Grouped(result.refused);
    if (signal != 0) {
      Say(interrupted + summary + notDone + "done");
      return ended(128 + signal);
    }
    Say(summary);
  }
  if (!result.fatal.empty()) return ended(kSomeFailed);
  // Every file refused, each as one that does not open: the key is the
  // likely cause, not the files.
  if (action_ != Action::kSeal && result.done == 0 && result.skipped == 0 && result.refused > 1 &&
      doesNotOpen_ == result.refused) {
    fflush(stdout);
    Say("none of the " + Grouped(result.refused) +
        " files opened: they may be sealed under another key (this key's check value is " +
        KeyCheckValue() + ")");
  }
  return result.refused == 0 ? kSuccess : kSomeFailed;
}
