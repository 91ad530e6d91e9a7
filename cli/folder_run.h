// A run over many files: those named on the command line and every file in
// the folders among them, each sealed or opened into the output folder, or
// checked. The folders are walked as a stream, each listed once, while
// several workers seal or open the files found so far; the results are made
// durable together, not one sync per file.

#ifndef ENCRYPTION_CLI_FOLDER_RUN_H_
#define ENCRYPTION_CLI_FOLDER_RUN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/sealing.h"

enum class Refusal {
  kDoesNotOpen,  // opened or verified: not a sealed file for this key, or damaged
  kOther,
  kFolder,        // a folder refused, not walked (too deep, unreadable): no file checked
  kDiffers,       // verify --against: it opens, to other bytes than its original's
  kNoOriginal,    // verify --against: it opens, and has no original to compare with
  kNoSealedFile,  // verify --against: an original, with no sealed file; no file checked
};

// Why a file was left alone, not refused.
enum class Skip {
  kExists,         // its destination exists, and was to be left alone (--skip-existing)
  kUpToDate,       // its destination is as new as the source or newer (--update)
  kTemporaryName,  // it is named like the command's own temporaries
};

// A file sealed, opened or checked; in a dry run, one that would be.
struct FileDone {
  std::string source;  // as Shown() shows it
  // As shown; empty when nothing is written (verify), but for verify
  // --against the original that it opens to the bytes of.
  std::string destination;
  uintmax_t bytes = 0;    // the source's size when sealing, else the bytes it opens to
  bool replaced = false;  // a destination that was there was replaced
};

// What a run tells as it goes. The calls come one at a time, never two at
// once, and for the files in the order the walk found them.
class RunReport {
 public:
  virtual ~RunReport() = default;
  // The walk has found |total| files so far; |finished|: it has found all.
  virtual void Found(size_t total, bool finished) = 0;
  virtual void Done(const FileDone& done) = 0;
  // |source| (shown) was left alone, |why|; |destination| is its result's
  // path as shown, empty when there is none.
  virtual void Skipped(const std::string& source, const std::string& destination, Skip why) = 0;
  // |source| (shown) matched an --exclude pattern and was left out.
  virtual void Excluded(const std::string& source) = 0;
  // |path| (shown), a file or with |folder| a folder under the output
  // folder that no source maps to, was removed (--delete); in a dry run,
  // would be. Told after every file.
  virtual void Removed(const std::string& path, bool folder) = 0;
  // |source| (shown) was refused: |message| is "path: why", the path shown,
  // and may name another path than |source| (a folder that cannot be made).
  virtual void Refused(const std::string& source, const std::string& message, Refusal why) = 0;
};

struct FolderRunResult {
  size_t found = 0;  // files found; those not yet told of were left when a signal came
  size_t done = 0;
  size_t skipped = 0;   // Skip::kExists and Skip::kTemporaryName
  size_t upToDate = 0;  // Skip::kUpToDate
  size_t excluded = 0;  // left out by --exclude
  size_t removed = 0;   // files and folders removed by --delete
  size_t refused = 0;
  uintmax_t bytes = 0;       // of the files done
  bool walkStopped = false;  // a stop signal came while the walk was still finding files
  // When set, says why --delete removed nothing (the run was interrupted,
  // or a folder walked could not be read whole).
  std::string notRemoved;
  // When set, says why ("path: why") the run failed as a whole: the output
  // folder cannot be made or opened, and nothing was done; or the last
  // sync failed, so the names given may not all be on the disk. (A batch
  // whose sync fails is refused file by file, none of it named.)
  std::string fatal;
};

// Seals or opens (|out| set) or verifies (|out| empty) the files of |paths|.
// Stops between files when platform::StopSignal() says so.
FolderRunResult RunFolders(Action action, const std::vector<std::string>& paths,
                           const std::optional<std::string>& out, const RunOptions& options,
                           RunReport* report);

#endif  // ENCRYPTION_CLI_FOLDER_RUN_H_
