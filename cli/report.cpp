#include "cli/report.h"

#include <stdio.h>

#include "cli/counted.h"
#include "cli/key.h"
#include "cli/output.h"
#include "cli/refusals.h"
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
      progress_(Verb(action), options.progress && !options.quiet && !options.json) {}

void PrintedReport::Found(size_t total, bool finished) {
  progress_.Found(total, finished);
}

std::string PrintedReport::DoneLine(Action action, bool dryRun, const FileDone& done) {
  const bool seal = action == Action::kSeal;
  const char* verb = dryRun ? (done.replaced ? "would replace "
                               : seal        ? "would seal "
                                             : "would open ")
                            : (done.replaced ? "replaced "
                               : seal        ? "sealed "
                                             : "opened ");
  return verb + done.source + " -> " + done.destination;
}

std::string PrintedReport::SkippedLine(bool dryRun, const std::string& shown, Skip why) {
  switch (why) {
    case Skip::kExists:
      return (dryRun ? "would skip " : "skipped ") + shown + " (exists)";
    case Skip::kUpToDate:
      return dryRun ? "would skip " + shown + " (up to date)" : "up to date " + shown;
    case Skip::kTemporaryName:
      break;
  }
  return (dryRun ? "would skip " : "skipped ") + shown + ": " + refusal::kTemporaryName;
}

std::string PrintedReport::RemovedLine(bool dryRun, const std::string& path, bool folder) {
  return (dryRun ? "would remove " : "removed ") + path +
         (folder && !path.ends_with('/') ? "/" : "");
}

void PrintedReport::PrintLine(bool json, const std::string& line) {
  if (json) {
    PrintError("%s\n", line.c_str());
  } else {
    Print("%s\n", line.c_str());
  }
}

void PrintedReport::Line(const std::string& line) {
  progress_.Clear();
  PrintLine(options_.json, line);
}

void PrintedReport::Done(const FileDone& done) {
  if (action_ == Action::kVerify && !options_.quiet && !options_.json) {
    progress_.Clear();
    Print("%s: opens to %s\n", done.source.c_str(), Counted(done.bytes, "byte", "bytes").c_str());
  } else if (action_ != Action::kVerify && !options_.quiet &&
             (options_.verbose || options_.dryRun)) {
    Line(DoneLine(action_, options_.dryRun, done));
  }
  progress_.Step();
}

void PrintedReport::Skipped(const std::string& source, const std::string& destination, Skip why) {
  // A file of the user's own could have such a name: never left out unsaid.
  if (why == Skip::kTemporaryName) {
    progress_.Clear();
    fflush(stdout);
    Say(SkippedLine(false, source, why));
  } else if (!options_.quiet && (options_.verbose || options_.dryRun)) {
    Line(SkippedLine(options_.dryRun, destination.empty() ? source : destination, why));
  }
  progress_.Step();
}

void PrintedReport::Excluded(const std::string&) {
  progress_.Step();
}

void PrintedReport::Removed(const std::string& path, bool folder) {
  if (!options_.quiet) Line(RemovedLine(options_.dryRun, path, folder));
}

void PrintedReport::Refused(const std::string&, const std::string& message, Refusal why) {
  progress_.Clear();
  if (action_ == Action::kVerify) {
    fflush(stdout);  // keep the two streams in order on a terminal
    Say(message);
  } else {
    Say("refused " + message);
  }
  switch (why) {
    case Refusal::kDoesNotOpen:
      ++doesNotOpen_;
      break;
    case Refusal::kFolder:
      ++folders_;
      break;
    case Refusal::kDiffers:
      ++differs_;
      break;
    case Refusal::kNoOriginal:
      ++noOriginal_;
      break;
    case Refusal::kNoSealedFile:
      ++noSealed_;
      break;
    case Refusal::kOther:
      break;
  }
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
  const size_t finished =
      result.done + result.skipped + result.upToDate + result.excluded + result.refused;
  const size_t left = result.found > finished ? result.found - finished : 0;
  const int signal = platform::StopSignal();
  const std::string interrupted =
      signal == 0 ? std::string()
                  : std::string("interrupted by ") + platform::SignalName(signal) +
                        (result.walkStopped ? " while finding the files: " : ": ");
  // ", 20 of 30 files found not done": the files found are all the run
  // knows of, and when the walk was stopped the folders not yet walked may
  // hold more, which no count can give.
  const auto notDone = [&](const char* verb) {
    return ", " + Grouped(left) + " of " + Counted(result.found, "file", "files") + " found not " +
           verb + (result.walkStopped ? ", and the folders not yet walked may hold more" : "");
  };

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

  // What the summary adds to its counts of files: those left out, the
  // folders refused, and for verify --against how the files compared.
  const std::string skipped = options_.skipping || result.skipped > 0
                                  ? ", skipped " + Grouped(result.skipped)
                                  : std::string();
  std::string more;
  if (options_.excluding) more += ", excluded " + Grouped(result.excluded);
  if (action_ == Action::kVerify) {
    // A folder refused is among the refusals of seal and open, but is no
    // file that verify checked.
    if (folders_ > 0) more += ", " + Counted(folders_, "folder", "folders") + " refused";
    // Files checked: a folder refused is none, nor an original found alone.
    const size_t checked = result.done + result.refused - folders_ - noSealed_;
    // Those that opened, whether or not to their originals' bytes.
    const size_t opened = result.done + differs_ + noOriginal_;
    more = skipped + more;
    if (options_.comparing) {
      more += "; " + Grouped(result.done) + " the same as their originals, " + Grouped(differs_) +
              " different, " + Grouped(noOriginal_) + " with no original, " +
              Counted(noSealed_, "original", "originals") + " with no sealed file";
    }
    if (signal != 0) {
      Say(interrupted + OpenUnderKey(opened, checked, true) + more + notDone("checked"));
      return ended(128 + signal);
    }
    if (checked > 1 || !more.empty()) {
      const std::string line = OpenUnderKey(opened, checked, false) + more;
      if (options_.json) {
        Say(line);
      } else {
        Print("%s\n", line.c_str());
      }
    }
  } else {
    const bool seal = action_ == Action::kSeal;
    std::string summary = std::string(options_.dryRun ? (seal ? "would seal " : "would open ")
                                                      : (seal ? "sealed " : "opened ")) +
                          Counted(result.done, "file", "files") + " (" +
                          Counted(result.bytes, "byte", "bytes") + ")";
    summary += skipped;
    if (options_.updating) summary += ", up to date " + Grouped(result.upToDate);
    if (options_.removing) {
      summary += (options_.dryRun ? ", would remove " : ", removed ") + Grouped(result.removed);
    }
    summary += ", refused " + Grouped(result.refused) + more;
    // Told once, before the summary that counts nothing removed.
    if (!result.notRemoved.empty()) Say(result.notRemoved);
    if (signal != 0) {
      Say(interrupted + summary + notDone("done"));
      return ended(128 + signal);
    }
    Say(summary);
  }
  if (!result.fatal.empty()) return ended(kSomeFailed);
  // Every file refused, each as one that does not open: the key is the
  // likely cause, not the files.
  // The folders refused are none of the files, and say nothing of the key.
  if (action_ != Action::kSeal && result.done == 0 && result.skipped == 0 && result.upToDate == 0 &&
      doesNotOpen_ > 1 && doesNotOpen_ == result.refused - folders_) {
    fflush(stdout);
    Say("none of the " + Grouped(doesNotOpen_) +
        " files opened: they may be sealed under another key (this key's check value is " +
        KeyCheckValue() + ")");
  }
  return result.refused == 0 ? kSuccess : kSomeFailed;
}
