// What a run over many files tells the user as it goes and when it ends: a
// line for each file refused (and, for verify, for each file that opens),
// for each name removed (--delete), and with --verbose or --dry-run for each
// file done or skipped too; the progress line, and the summary; or, when the
// run could not go on, why.

#ifndef ENCRYPTION_CLI_REPORT_H_
#define ENCRYPTION_CLI_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/folder_run.h"
#include "cli/progress_line.h"
#include "cli/sealing.h"

// The command's exit statuses; a run stopped by a signal ends with 128 + its
// number.
inline constexpr int kSuccess = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kUsage = 2;

// How much the user asked to be told.
struct ReportOptions {
  bool quiet = false;     // the summary and what went wrong only
  bool progress = false;  // the progress line may be drawn
  bool skipping = false;  // --skip-existing: the summary counts the files skipped
  bool updating = false;  // --update: it counts those up to date
  bool removing = false;  // --delete: it counts what was removed
  bool verbose = false;   // a line for each file done, skipped or removed
  bool dryRun = false;    // nothing is written: each line and the summary say what would be
  // --json: standard output takes the JSON lines (JsonReport), so this
  // report keeps to standard error: verify's line for each file that opens
  // is left out, its summary goes to standard error, and no progress line.
  bool json = false;
  bool excluding = false;  // --exclude: the summary counts what was left out
  bool comparing = false;  // verify --against: the summary counts the files compared
};

class PrintedReport : public RunReport {
 public:
  PrintedReport(Action action, const ReportOptions& options);

  void Found(size_t total, bool finished) override;
  void Done(const FileDone& done) override;
  void Skipped(const std::string& source, const std::string& destination, Skip why) override;
  void Excluded(const std::string& source) override;
  void Removed(const std::string& path, bool folder) override;
  void Refused(const std::string& source, const std::string& message, Refusal why) override;

  // The line that tells a file done (or, in a dry run, to be done),
  // skipped or removed, for --verbose and --dry-run: "sealed a -> out/a",
  // "would replace a -> out/a", "up to date out/a", "would skip out/a
  // (exists)", "removed out/old/".
  static std::string DoneLine(Action action, bool dryRun, const FileDone& done);
  static std::string SkippedLine(bool dryRun, const std::string& shown, Skip why);
  static std::string RemovedLine(bool dryRun, const std::string& path, bool folder);
  // Prints one of those lines on standard output; with |json| on standard
  // error, as standard output is then the JSON lines' alone.
  static void PrintLine(bool json, const std::string& line);

  // Tells how the run ended, from |result|: the summary, then why the run
  // could not go on when it could not (that alone when it found no file).
  // Returns the exit status: 0 when every file was done or skipped, 1 when
  // some file was refused or the run could not go on, 128 + N when signal N
  // stopped it.
  int Finish(const FolderRunResult& result);

 private:
  Action action_;
  ReportOptions options_;
  // PrintLine, the progress line cleared first.
  void Line(const std::string& line);

  Progress progress_;
  // The refusals of each kind that the summary tells apart.
  size_t doesNotOpen_ = 0;  // of files that do not open under the key
  size_t folders_ = 0;      // of folders, not walked: no file checked
  size_t differs_ = 0;      // verify --against: of files that open to other bytes
  size_t noOriginal_ = 0;   // verify --against: of files with no original
  size_t noSealed_ = 0;     // verify --against: of originals with no sealed file
};

#endif  // ENCRYPTION_CLI_REPORT_H_
