/*
 * Turns each call of a run into one JSON line on standard output, after passing the call on to the
 * human report when there is one. File begins every file's line, and the callbacks add what
 * belongs to their result. Finish writes the summary from the run's totals and is to be called
 * once, after the last file. The object holds no counts of its own.
 */
#include "cli/json_report.h"

#include "cli/json.h"
#include "cli/output.h"
#include "cli/refusals.h"
#include "platform/process.h"

namespace {

const char* ActionName(Action action) {
  switch (action) {
    case Action::kSeal:
      return "seal";
    case Action::kOpen:
      return "open";
    case Action::kVerify:
      break;
  }
  // kVerify leaves the switch to be answered here, so that every path returns a value.
  return "verify";
}

const char* SkipReason(Skip why) {
  switch (why) {
    case Skip::kExists:
      return "already exists";
    case Skip::kUpToDate:
      return "up to date";
    case Skip::kTemporaryName:
      break;
  }
  return refusal::kTemporaryName;
}

// |object| on a line of its own, on standard output.
void Write(const JsonObject& object) {
  Print("%s\n", object.Text().c_str());
}

}  // namespace

// With source "a/b", the message "a/b: too large" gives "too large". An empty source is ruled out
// first, as its prefix would be a bare ": ".
std::string ReasonOf(const std::string& source, const std::string& message) {
  const std::string prefix = source + ": ";
  if (!source.empty() && message.starts_with(prefix)) return message.substr(prefix.size());
  return message;
}

JsonReport::JsonReport(Action action, const ReportOptions& options, RunReport* human)
    : action_(action), options_(options), human_(human) {}

JsonObject JsonReport::File(const std::string& path, const char* result) const {
  JsonObject line;
  line.String("type", "file").String("action", ActionName(action_)).String("path", path);
  line.String("result", result);
  if (options_.dryRun) line.Bool("dry_run", true);
  return line;
}

void JsonReport::Found(size_t total, bool finished) {
  // Progress goes to the human report alone; it makes no JSON line.
  if (human_ != nullptr) human_->Found(total, finished);
}

void JsonReport::Done(const FileDone& done) {
  if (human_ != nullptr) human_->Done(done);
  JsonObject line = File(done.source, done.replaced ? "replaced" : "done");
  if (!done.destination.empty()) line.String("destination", done.destination);
  Write(line.Number("bytes", done.bytes));
}

void JsonReport::Skipped(const std::string& source, const std::string& destination, Skip why) {
  if (human_ != nullptr) human_->Skipped(source, destination, why);
  JsonObject line = File(source, why == Skip::kUpToDate ? "up_to_date" : "skipped");
  if (!destination.empty()) line.String("destination", destination);
  Write(line.String("reason", SkipReason(why)));
}

void JsonReport::Excluded(const std::string& source) {
  if (human_ != nullptr) human_->Excluded(source);
  Write(File(source, "excluded"));
}

void JsonReport::Removed(const std::string& path, bool folder) {
  if (human_ != nullptr) human_->Removed(path, folder);
  JsonObject line = File(path, "removed");
  if (folder) line.Bool("folder", true);
  Write(line);
}

void JsonReport::Refused(const std::string& source, const std::string& message, Refusal why) {
  if (human_ != nullptr) human_->Refused(source, message, why);
  // Calling RefusedFor directly writes the JSON line without telling the human report.
  RefusedFor(source, ReasonOf(source, message));
}

void JsonReport::RefusedFor(const std::string& path, const std::string& reason) {
  Write(File(path, "refused").String("reason", reason));
}

void JsonReport::Finish(const FolderRunResult& result, int status) {
  // The removed are not added in: they lie in the output folder and are not among the files found.
  // With 10 found, 6 done, 1 skipped and 1 refused, not_done is 2.
  const size_t finished =
      result.done + result.skipped + result.upToDate + result.excluded + result.refused;
  JsonObject line;
  line.String("type", "summary").String("action", ActionName(action_));
  line.Number("found", result.found).Number("done", result.done);
  line.Number("skipped", result.skipped).Number("up_to_date", result.upToDate);
  line.Number("excluded", result.excluded).Number("removed", result.removed);
  line.Number("refused", result.refused);
  // The counts are unsigned, so a sum above found would wrap to a huge number; it is told as 0
  // instead.
  line.Number("not_done", result.found > finished ? result.found - finished : 0);
  line.Number("bytes", result.bytes);
  // The signal is asked for here, not taken from the result; 0 means that none came, and both
  // members are then left out.
  if (const int signal = platform::StopSignal()) {
    line.String("interrupted_by", platform::SignalName(signal));
    line.Bool("walk_stopped", result.walkStopped);
  }
  if (!result.fatal.empty()) line.String("fatal", result.fatal);
  if (!result.notRemoved.empty()) line.String("not_removed", result.notRemoved);
  if (options_.dryRun) line.Bool("dry_run", true);
  // The status must not be negative, as the cast would make it a huge number.
  Write(line.Number("status", static_cast<uintmax_t>(status)));
}
