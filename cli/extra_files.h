// --delete: what is left in the copies of the folders walked that no
// source maps to any more (a file removed or renamed since the last run,
// or left out by --exclude) goes, once every file is done.
//
// Everything goes through directory handles, from the output folder's
// down, one name at a time and never through a link: a link found in a
// copy is removed as a link, and a folder swapped for a link meanwhile is
// not entered. The command's own temporaries, and a user's file named like
// them, are left alone; so is a folder that still holds anything then.

#ifndef ENCRYPTION_CLI_EXTRA_FILES_H_
#define ENCRYPTION_CLI_EXTRA_FILES_H_

#include <functional>
#include <string>

#include "cli/walk.h"
#include "platform/handle.h"

struct ExtraRemoval {
  // |path| (shown), a file or with |folder| a folder, was removed; with
  // |dryRun| set, would be.
  std::function<void(const std::string& path, bool folder)> removed;
  // |path| (shown) could not be removed: |message| is "path: why".
  std::function<void(const std::string& path, const std::string& message)> failed;
  bool dryRun = false;
};

// Removes from the copies of |copies| under the output folder |out|
// (shown as |outPath|) every name that the walk did not keep, a folder
// with what it holds, deepest first; in a dry run, only tells them. The
// copies go in name order, and the names in each too.
void RemoveExtraFiles(const platform::Handle& out, const std::string& outPath,
                      const WalkedCopies& copies, const ExtraRemoval& removal);

#endif  // ENCRYPTION_CLI_EXTRA_FILES_H_
