// The life of the folders that a run writes its results in: the output
// folder and the folders under it. Each is opened, or made, only when the
// first result is ready to be written in it; a write counts itself in the
// folder and every folder above it while it runs, so that none of them is
// removed under it; and a folder that the run made is removed again, when
// empty, should every write in it fail, as is the output folder when
// nothing at all was written.

#ifndef ENCRYPTION_CLI_DESTINATION_FOLDERS_H_
#define ENCRYPTION_CLI_DESTINATION_FOLDERS_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/walk.h"
#include "platform/folders.h"

class DestinationFolders {
 public:
  // |out|: the output folder as named on the command line; none when
  // nothing is written. |dryRun|: nothing is, and the leftovers of a run
  // that was stopped stay too.
  explicit DestinationFolders(const std::optional<std::string>& out, bool dryRun = false);

  // The output folder; null when nothing is written.
  const std::shared_ptr<DestinationFolder>& out() const { return out_; }

  // The handle of |folder|, opened (with |create|, made) when it is not
  // yet; or null, with the folder that failed and why (no reason when it
  // is merely missing and not to be made), and with |error| the errno.
  //
  // Each folder is opened under its own lock, one lock held at a time: the
  // parent's handle stays open without its lock, as the write counted in
  // it (Begin) keeps it from being removed.
  const platform::Handle* Open(DestinationFolder* folder, bool create, std::string* reason,
                               DestinationFolder** failed, int* error = nullptr);

  // A write in |to| begins: none of its folders may be removed meanwhile.
  // Counted before the folder is opened, so that a removal that looks
  // after the count leaves it be, and one that looked before has closed
  // the handle that the opening then finds closed (see RemoveMadeFolders).
  static void Begin(DestinationFolder* to);

  // The write in |to| has ended; |written|: it left a result there.
  static void End(DestinationFolder* to, bool written);

  // Removes the empty folders that the run made on the way down to |folder|,
  // deepest first, up to the first that holds anything, is in use, or was
  // there before; never the output folder itself.
  static void RemoveMadeFolders(DestinationFolder* folder);

  // For a run that wrote nothing: removes the output folder, and the
  // folders above it, that the run made, those that are empty.
  void RemoveMadeOutput();

  // Gives each folder that the run made under the output folder, and that
  // is still there, the times of its source folder (DestinationFolder's
  // sourceTimes): once every file is named, as naming one in a folder
  // changes its modification time. Reached from the output folder by name,
  // never through a link, and only the very folder made.
  void SetMadeFolderTimes();

 private:
  // A folder made with its source folder's times known: the names from the
  // output folder down to it.
  struct MadeFolder {
    std::vector<std::string> names;
    platform::Identity identity;
    timespec times[2];
  };

  std::shared_ptr<DestinationFolder> out_;
  bool dryRun_;
  std::mutex madeLock_;
  std::vector<MadeFolder> made_;                  // guarded by madeLock_
  std::vector<platform::MadeFolder> madeOutput_;  // the output folder and those above it
};

#endif  // ENCRYPTION_CLI_DESTINATION_FOLDERS_H_
