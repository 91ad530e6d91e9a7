// What a run tells comes out in the order of the walk, whatever order the
// workers finish in, so that a run tells the same with one worker as with
// many: each file's result waits, by its serial number, until those before
// it are results.

#ifndef ENCRYPTION_CLI_ORDERED_REPORT_H_
#define ENCRYPTION_CLI_ORDERED_REPORT_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cli/descriptor_budget.h"
#include "cli/folder_run.h"
#include "cli/operations.h"

// The most results that may wait to be told behind one not yet told (a
// file that waits for the sync, or one slow to read): past it, the batch
// is committed early. The walk hands on no file further ahead of the first
// not yet told than kWindow, so that what waits stays bounded however many
// files there are.
inline constexpr size_t kMostWaiting = 4096;
inline constexpr uint64_t kWindow = 4 * kLargestBatch + kMostWaiting;

// What one file came to, to be told in the walk's order.
struct FileResult {
  enum Kind { kDone, kSkipped, kRefused, kExcluded } kind = kDone;
  std::string
      text;  // the source's path for kDone, kSkipped and kExcluded, the message for kRefused
  uintmax_t bytes = 0;
  Refusal why = Refusal::kOther;
  std::string source;       // kRefused: the source's path as shown
  std::string destination;  // kDone and kSkipped: the result's path as shown, when written
  bool replaced = false;    // kDone: over a destination that was there
  Skip skip = Skip::kExists;

  static FileResult Done(const std::string& source, uintmax_t bytes) {
    FileResult result;
    result.text = source;
    result.bytes = bytes;
    return result;
  }
  static FileResult Skipped(const std::string& source, Skip why) {
    FileResult result;
    result.kind = kSkipped;
    result.text = source;
    result.skip = why;
    return result;
  }
  static FileResult Excluded(const std::string& source) {
    FileResult result;
    result.kind = kExcluded;
    result.text = source;
    return result;
  }
  // |message| is "path: why"; |source| is the file refused, as shown.
  static FileResult Refused(const std::string& source, const std::string& message,
                            Refusal why = Refusal::kOther) {
    FileResult result;
    result.kind = kRefused;
    result.text = message;
    result.why = why;
    result.source = source;
    return result;
  }
};

FileResult ResultOf(const Outcome& outcome, const std::string& source);

// Tells the report what each file came to, in the order of their serial
// numbers, and counts them.
class OrderedReport {
 public:
  OrderedReport(RunReport* report, FolderRunResult* result) : report_(*report), result_(*result) {}

  void Found(size_t more, bool finished);

  // Takes the results of |results|, which it leaves empty, and tells those
  // whose turn has come.
  void Tell(std::vector<std::pair<uint64_t, FileResult>>* results);

  // How many results wait behind one not yet results.
  size_t Waiting();

  // Waits until the file |serial| is at most kWindow ahead of the first not
  // yet told, asking |nudge| to move things on whenever a wait goes on for a
  // while, and |stop| whether to give up.
  void WaitForRoom(uint64_t serial, const std::function<void()>& nudge,
                   const std::function<bool()>& stop);

  // Tells |result| at once, out of the walk's order: for what comes after
  // every file.
  void TellNow(const FileResult& result);

  // Tells and counts |path| (shown) removed, a file or with |folder| a
  // folder, once every file is told.
  void Removed(const std::string& path, bool folder);

  // Tells what waits behind files that will not be told (a stop signal
  // came before they were done).
  void Flush();

 private:
  void Emit(const FileResult& result);

  std::mutex lock_;
  std::condition_variable moved_;  // next_ has moved on
  RunReport& report_;
  FolderRunResult& result_;
  uint64_t next_ = 0;
  std::map<uint64_t, FileResult> waiting_;
};

#endif  // ENCRYPTION_CLI_ORDERED_REPORT_H_
