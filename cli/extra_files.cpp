#include "cli/extra_files.h"

#include <errno.h>

#include <vector>

#include "cli/refusals.h"
#include "cli/shown_name.h"
#include "platform/error_text.h"
#include "platform/file_writer.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace {

constexpr char kCannotRemove[] = "cannot be removed: ";

class Remover {
 public:
  explicit Remover(const ExtraRemoval& removal) : removal_(removal) {}

  // Removes the extra |name| in |folder| (at |path|, shown), of the kind the
  // listing told; a folder with everything in it, |depth| levels below the
  // copy. True when it is gone (in a dry run: would be).
  bool Remove(const platform::Handle& folder, const std::string& path, const platform::Entry& entry,
              int depth) {
    // A stop signal ends the removals as it ends the files: nothing more
    // goes once the user has asked the run to stop.
    if (platform::StopSignal() != 0) return false;
    // What a kill left of a replacement, or a user's file named like it:
    // never ours to judge.
    if (platform::IsTemporaryName(entry.name)) return false;
    if (entry.kind == platform::EntryKind::kFolder)
      return RemoveFolder(folder, path, entry.name, depth);
    return RemoveName(folder, path, entry.name, false);
  }

 private:
  bool RemoveFolder(const platform::Handle& parent, const std::string& path,
                    const std::string& name, int depth) {
    platform::Handle folder;
    const platform::FolderOpening opening = platform::OpenFolderAt(parent, name, false, &folder);
    switch (opening.problem) {
      case platform::FolderProblem::kNone:
        break;
      case platform::FolderProblem::kMissing:
        return false;  // gone already
      case platform::FolderProblem::kLink:
      case platform::FolderProblem::kNotFolder:
        // Swapped since it was listed: the name goes as what it is now, and
        // a link is never entered.
        return RemoveName(parent, path, name, false);
      case platform::FolderProblem::kFailed:
        Failed(path, opening.error);
        return false;
    }
    if (depth > kDeepestFolder) {
      Failed(path, ELOOP);
      return false;
    }
    std::vector<platform::Entry> entries;
    if (const int error = platform::ListFolder(folder, &entries)) {
      Failed(path, error);
      return false;
    }
    bool emptied = true;
    for (const platform::Entry& entry : entries) {
      if (!Remove(folder, Joined(path, entry.name), entry, depth + 1)) emptied = false;
    }
    folder.Reset();
    // A folder that still holds something stays, unsaid.
    if (!emptied && !removal_.dryRun) return false;
    if (removal_.dryRun) {
      if (emptied) removal_.removed(Shown(path), true);
      return emptied;
    }
    const int error = platform::RemoveAt(parent, name, true);
    if (error == 0) {
      removal_.removed(Shown(path), true);
      return true;
    }
    if (error != ENOTEMPTY && error != EEXIST && error != ENOENT) Failed(path, error);
    return false;
  }

  bool RemoveName(const platform::Handle& folder, const std::string& path, const std::string& name,
                  bool isFolder) {
    if (!removal_.dryRun) {
      const int error = platform::RemoveAt(folder, name, isFolder);
      if (error == ENOENT) return false;
      if (error != 0) {
        Failed(path, error);
        return false;
      }
    }
    removal_.removed(Shown(path), false);
    return true;
  }

  void Failed(const std::string& path, int error) {
    removal_.failed(Shown(path), Shown(path) + ": " + kCannotRemove + platform::ErrorText(error));
  }

  const ExtraRemoval& removal_;
};

// Opens the copy |names| below |out|, one folder at a time, never through
// a link; false when it is not there as a folder.
bool OpenCopy(const platform::Handle& out, const std::vector<std::string>& names,
              platform::Handle* copy) {
  const platform::Handle* at = &out;
  platform::Handle next;
  for (const std::string& name : names) {
    if (platform::OpenFolderAt(*at, name, false, &next).problem != platform::FolderProblem::kNone) {
      return false;
    }
    *copy = std::move(next);
    at = copy;
  }
  return !names.empty();
}

}  // namespace

void RemoveExtraFiles(const platform::Handle& out, const std::string& outPath,
                      const WalkedCopies& copies, const ExtraRemoval& removal) {
  if (!out.valid()) return;  // no output folder, so nothing in it either
  Remover remover(removal);
  for (const auto& [names, kept] : copies.kept) {
    if (platform::StopSignal() != 0) return;
    platform::Handle copy;
    if (!OpenCopy(out, names, &copy)) continue;
    std::vector<platform::Entry> entries;
    std::string path = outPath;
    for (const std::string& name : names) path = Joined(path, name);
    if (const int error = platform::ListFolder(copy, &entries)) {
      removal.failed(Shown(path), Shown(path) + ": " + kCannotRemove + platform::ErrorText(error));
      continue;
    }
    for (const platform::Entry& entry : entries) {
      if (kept.count(platform::NameKey(entry.name)) > 0) continue;
      (void)remover.Remove(copy, Joined(path, entry.name), entry, 0);
    }
  }
}
