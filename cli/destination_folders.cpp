/*
 * Opens, counts and removes folders that are chained by their parent pointers, with the output
 * folder at the top as the one without a parent. Open climbs to the first folder already open and
 * makes its way down again; Begin, End and RemoveMadeFolders go up the chain. A write calls Begin,
 * Open and then End, and only after that can its folders be removed. SetMadeFolderTimes needs the
 * output folder's handle, so it must come before RemoveMadeOutput, which closes it.
 */
#include "cli/destination_folders.h"

#include <errno.h>
#include <string.h>

#include <mutex>

#include "cli/operations.h"
#include "cli/refusals.h"
#include "cli/shown_name.h"
#include "platform/error_text.h"

DestinationFolders::DestinationFolders(const std::optional<std::string>& out, bool dryRun)
    : dryRun_(dryRun) {
  if (out) {
    out_ = std::make_shared<DestinationFolder>();
    out_->name = *out;
    out_->path = *out;
  }
}

namespace {

// The names of |path|, one per folder, as a slash or (where the system has
// it) a backslash parts them; empty parts left out.
std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  std::string name;
  for (const char c : path) {
    // "C:\a//b" gives "C:", "a" and "b".
    if (c == '/' || c == '\\') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  if (!name.empty()) names.push_back(name);
  return names;
}

}  // namespace

// On failure |*failed| may be a folder above |folder|: the call that fails sets it, and the calls
// below pass it on with the reason.
const platform::Handle* DestinationFolders::Open(DestinationFolder* folder, bool create,
                                                 std::string* reason, DestinationFolder** failed,
                                                 int* error) {
  reason->clear();
  int unused = 0;
  if (error == nullptr) error = &unused;
  *error = 0;
  {
    const std::lock_guard<std::mutex> hold(folder->lock);
    // The lock is dropped before the parent is opened, which is why the handle is tested again
    // once the lock is retaken.
    if (folder->handle.valid()) return &folder->handle;
  }
  const platform::Handle* parent = nullptr;
  if (folder->parent != nullptr) {
    parent = Open(folder->parent.get(), create, reason, failed, error);
    if (parent == nullptr) return nullptr;
  }
  const std::lock_guard<std::mutex> hold(folder->lock);
  if (folder->handle.valid()) return &folder->handle;  // opened meanwhile
  *failed = folder;
  if (parent == nullptr) {
    // The output folder itself: a path named on the command line.
    *error = platform::OpenFolderPath(folder->name, create, &folder->handle,
                                      create ? &madeOutput_ : nullptr);
    if (*error != 0) {
      if (*error == ENOTDIR) *reason = refusal::kIsNotFolder;
      // ENOENT without |create| leaves the reason empty: the folder is merely missing.
      if (*error != ENOTDIR && (create || *error != ENOENT)) {
        *reason = std::string(refusal::kCannotMakeFolder) + platform::ErrorText(*error);
      }
      // A folder on the way that the file system cannot hold by its name:
      // told by that name and why.
      if (*error == EINVAL) {
        const std::vector<std::string> names = NamesOf(folder->name);
        // Goes from the deepest name up and stops at the first that is refused.
        for (size_t i = names.size(); i-- > 0;) {
          // A leading "C:" is a drive, not a folder's name, so its colon must not be blamed.
          const bool drive = i == 0 && names[i].size() == 2 && names[i][1] == ':';
          if (const char* why = drive ? nullptr : platform::NameRefusal(names[i])) {
            *reason = std::string(refusal::kCannotMakeFolder) + Shown(names[i]) + " " + why;
            break;
          }
        }
      }
      return nullptr;
    }
  } else {
    const platform::FolderOpening opening =
        platform::OpenFolderAt(*parent, folder->name, create, &folder->handle);
    // Only kFailed carries an errno; the other problems leave |*error| at 0, and the caller has to
    // go by the reason.
    switch (opening.problem) {
      case platform::FolderProblem::kNone:
        break;
      case platform::FolderProblem::kMissing:
        return nullptr;
      case platform::FolderProblem::kLink:
        *reason = refusal::kLinkInOutput;
        return nullptr;
      case platform::FolderProblem::kNotFolder:
        *reason = refusal::kIsNotFolder;
        return nullptr;
      case platform::FolderProblem::kFailed:
        *error = opening.error;
        *reason = std::string(refusal::kCannotMakeFolder) + platform::ErrorText(opening.error);
        return nullptr;
    }
    // Only a folder made by this very opening is ours to remove: one
    // found again may have been made meanwhile by someone else.
    folder->made = opening.made;
  }
  (void)platform::IdentityOf(folder->handle, &folder->identity);
  // Climbing yields the deepest name first, so each goes in at the front: for a/b under the output
  // folder, |names| ends as "a", "b".
  if (folder->made && folder->haveTimes) {
    MadeFolder made{{}, folder->identity, {folder->sourceTimes[0], folder->sourceTimes[1]}};
    for (const DestinationFolder* at = folder; at->parent != nullptr; at = at->parent.get()) {
      made.names.insert(made.names.begin(), at->name);
    }
    // Taken while the folder's lock is held. SetMadeFolderTimes holds this one without any
    // folder's lock, so the two cannot deadlock.
    const std::lock_guard<std::mutex> holdMade(madeLock_);
    made_.push_back(std::move(made));
  }
  // Done before the lock is released, so no other thread has this handle yet and can have started
  // a file that the clearing would meet.
  if (!dryRun_) RemoveLeftovers(folder->handle, folder->path);
  return &folder->handle;
}

void DestinationFolders::Begin(DestinationFolder* to) {
  for (DestinationFolder* at = to; at != nullptr; at = at->parent.get()) ++at->busy;
}

void DestinationFolders::End(DestinationFolder* to, bool written) {
  for (DestinationFolder* at = to; at != nullptr; at = at->parent.get()) {
    // Set before the count drops, because RemoveMadeFolders reads the count first and |holds|
    // after it.
    if (written) at->holds = true;
    --at->busy;
  }
}

void DestinationFolders::RemoveMadeFolders(DestinationFolder* folder) {
  for (DestinationFolder* at = folder; at != nullptr && at->parent != nullptr;
       at = at->parent.get()) {
    const std::lock_guard<std::mutex> hold(at->lock);
    // One folder that stays ends the climb, as those above it are then not empty either.
    if (!at->made || at->busy > 0 || at->holds || !at->handle.valid()) return;
    // The one place that holds two folders' locks, child before parent. Open never waits for one
    // while holding another, so this order cannot deadlock with it.
    const std::lock_guard<std::mutex> holdParent(at->parent->lock);
    if (!at->parent->handle.valid() ||
        !platform::RemoveEmptyFolderAt(at->parent->handle, at->name, at->identity)) {
      return;
    }
    // With the handle closed and |made| cleared, a later write can open the folder afresh and make
    // it again.
    at->made = false;
    at->handle.Reset();
  }
}

void DestinationFolders::SetMadeFolderTimes() {
  const std::lock_guard<std::mutex> hold(madeLock_);
  if (!out_ || !out_->handle.valid()) return;
  for (const MadeFolder& made : made_) {
    platform::Handle folder;
    const platform::Handle* at = &out_->handle;
    bool there = true;
    for (const std::string& name : made.names) {
      platform::Handle next;
      if (platform::OpenFolderAt(*at, name, false, &next).problem !=
          platform::FolderProblem::kNone) {
        there = false;  // removed again, every write in it failed
        break;
      }
      // Only now may |folder| be replaced: |at| can point to it, and the opening above needed it
      // still open.
      folder = std::move(next);
      at = &folder;
    }
    // The name may lead to another folder by now, such as one made again after a removal, so the
    // identity decides.
    platform::Identity identity;
    if (there && platform::IdentityOf(folder, &identity) && identity == made.identity) {
      // Best kept, as the files' own times are: a folder whose times
      // cannot be set keeps its files all the same.
      (void)platform::SetFolderTimes(folder, made.times);
    }
  }
}

void DestinationFolders::RemoveMadeOutput() {
  if (!out_) return;
  // Closed first, as some systems do not remove a folder while it is open.
  out_->handle.Reset();
  for (auto made = madeOutput_.rbegin(); made != madeOutput_.rend(); ++made) {
    // Once one folder stays, those above it hold it and cannot be empty.
    if (!platform::RemoveMadeFolder(*made)) break;
  }
}
