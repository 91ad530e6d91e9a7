// The --json report: on standard output, a JSON object on a line of its own
// for each file (done, skipped, left out, removed or refused), in the order
// that the run tells them, and one for the summary when the run ends. Every
// line parses alone. The human report still goes on, to standard error
// alone (PrintedReport, told of every call too).
//
// The names in it are the shown forms of the messages (Shown()): valid UTF-8,
// with a backslash doubled and any byte that a terminal would act on or
// that is not UTF-8 written as an escape, so a name stays whole and one name
// always reads the same. The members:
//   file:    "type":"file", "action":"seal"|"open"|"verify", "path",
//            "result": "done", "replaced", "skipped", "up_to_date",
//            "excluded", "removed" or "refused"; "destination" when one
//            was written; "bytes" when done (the source's size when
//            sealing, else what it opens to); "reason" for a skip or a
//            refusal; "folder":true for a folder removed; "dry_run":true in
//            a dry run.
//   summary: "type":"summary", "action", "found", "done", "skipped",
//            "up_to_date", "excluded", "removed", "refused", "not_done",
//            "bytes", "status" (the exit status); "interrupted_by" (the
//            signal's name) and "walk_stopped" when a signal stopped the
//            run, "fatal" when the run could not go on, "dry_run":true.

#ifndef ENCRYPTION_CLI_JSON_REPORT_H_
#define ENCRYPTION_CLI_JSON_REPORT_H_

#include <string>

#include "cli/folder_run.h"
#include "cli/json.h"
#include "cli/report.h"
#include "cli/sealing.h"

class JsonReport : public RunReport {
 public:
  // |human|, when given, is told of every call as well.
  JsonReport(Action action, const ReportOptions& options, RunReport* human);

  void Found(size_t total, bool finished) override;
  void Done(const FileDone& done) override;
  void Skipped(const std::string& source, const std::string& destination, Skip why) override;
  void Excluded(const std::string& source) override;
  void Removed(const std::string& path, bool folder) override;
  void Refused(const std::string& source, const std::string& message, Refusal why) override;

  // |path| (shown, or "-" for a standard stream) was refused, for |reason|
  // (the message without the path).
  void RefusedFor(const std::string& path, const std::string& reason);

  // Writes the summary of |result|, a run that ends with exit status
  // |status|.
  void Finish(const FolderRunResult& result, int status);

 private:
  // The members that every file's object begins with.
  JsonObject File(const std::string& path, const char* result) const;

  Action action_;
  ReportOptions options_;
  RunReport* human_;
};

// The reason of a refusal, |message| ("path: why"), without the path:
// |message| whole when it does not start with |source| and ": " (it names
// another path, as a folder that cannot be made).
std::string ReasonOf(const std::string& source, const std::string& message);

#endif  // ENCRYPTION_CLI_JSON_REPORT_H_
