#include "cli/operations.h"

#include <errno.h>
#include <string.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "cli/text.h"
#include "platform/posix/file_writer.h"
#include "platform/posix/folders.h"

namespace fs = std::filesystem;

namespace {

const platform::Handle kNoFolder;  // a source named on the command line

Outcome Refused(const fs::path& path, const std::string& reason) {
  return {false, Shown(path) + ": " + reason, 0};
}

// Reads the whole source |name| in |folder|, of at most |limit| bytes, into
// |content|, which keeps one byte more; the reason when it cannot.
std::optional<std::string> ReadSmallFile(const platform::Handle& folder, const std::string& name,
                                         bool followLink, uintmax_t limit, Bytes* content) {
  const bool seal = limit == kLargestSource;
  content->resize(limit + 1);
  const platform::SourceRead read =
      platform::ReadSource(folder, name, followLink, content->data(), limit);
  content->resize(read.result == platform::SourceResult::kRead ? read.size : 0);
  switch (read.result) {
    case platform::SourceResult::kRead:
      return std::nullopt;
    case platform::SourceResult::kMissing:
      return kNoSuchFile;
    case platform::SourceResult::kLink:
      return kLinkNotFollowed;
    case platform::SourceResult::kFolder:
      return "is a folder";
    case platform::SourceResult::kNotRegular:
      return "is not a regular file";  // the library reads regular files only
    case platform::SourceResult::kTooLarge:
      return std::string(seal ? "too large to seal: " : "too large for a sealed file: ") +
             (read.size > 0 ? Grouped(read.size) : "more than " + Grouped(limit)) + " bytes; " +
             (seal ? "the programs that open sealed files take sources of at most "
                   : "a sealed file that opens is at most ") +
             Grouped(limit) + (seal ? " bytes" : " bytes long");
    case platform::SourceResult::kFailed:
      break;
  }
  return std::string(strerror(read.error));
}

// Reads the source and makes the bytes to write; for kVerify, only checks
// that it opens. Refused about |shown| when it cannot.
std::optional<Outcome> Make(Action action, const platform::Handle& folder, const std::string& name,
                            bool followLink, const fs::path& shown, Bytes* result,
                            uintmax_t* count) {
  Bytes content;
  if (auto reason =
          ReadSmallFile(folder, name, followLink,
                        action == Action::kSeal ? kLargestSource : kLargestSealed, &content)) {
    return Refused(shown, *reason);
  }
  if (action == Action::kSeal) {
    if (!SealBytes(content, result)) return Refused(shown, "cannot be sealed");
    *count = content.size();
    return std::nullopt;
  }
  std::optional<Bytes> opened = OpenBytes(content);
  if (!opened) return Refused(shown, kNotSealed);
  *result = std::move(*opened);
  *count = result->size();
  return std::nullopt;
}

constexpr char kLinkInOutput[] = "is a link, not followed inside the output folder";
constexpr char kExists[] = "already exists (use --force to replace it)";

// Writes |bytes| to |name| in |folder| through the library's writer, which
// never follows a link there and, without |replace|, never replaces a file
// that exists when it writes, however late it appeared. A link found there
// is refused with |linkReason|.
Outcome Write(const platform::Handle& folder, const std::string& name, const Bytes& bytes,
              bool replace, const fs::path& shown, uintmax_t count, const char* linkReason) {
  if (name.empty() || name == "." || name == "..") return Refused(shown, "is a folder");
  const platform::WriteOutcome outcome = platform::WriteFileAt(
      folder.get(), name.c_str(), bytes.data(), bytes.size(), {replace, true});
  switch (outcome.result) {
    case platform::WriteResult::kWritten:
      return {true, {}, count};
    case platform::WriteResult::kExists:
      return Refused(shown, kExists);
    case platform::WriteResult::kLink:
      return Refused(shown, linkReason);
    case platform::WriteResult::kFolder:
      return Refused(shown, "is a folder");
    case platform::WriteResult::kNotRegular:
      return Refused(shown, "is not a regular file");
    case platform::WriteResult::kFailed:
      break;
  }
  return Refused(shown, std::string("cannot be written: ") + strerror(outcome.error));
}

// The folder part and the last name of |path|; a name that no file could
// take is refused when written.
std::pair<std::string, std::string> Split(const std::string& path) {
  std::pair<std::string, std::string> parts;
  (void)platform::SplitFileName(path, &parts.first, &parts.second);
  return parts;
}

// The words for each way in which a folder of the plan fails to open, as
// the sources or the destinations tell it.
struct FolderWords {
  const char* link;
  const char* missing;
  const char* notFolder;
  const char* failed;  // the error's text follows it
};

// Why |opening| (not kNone) gave no folder, in |words|.
std::string FolderRefusal(const platform::FolderOpening& opening, const FolderWords& words) {
  switch (opening.problem) {
    case platform::FolderProblem::kLink:
      return words.link;
    case platform::FolderProblem::kMissing:
      return words.missing;
    case platform::FolderProblem::kNotFolder:
      return words.notFolder;
    case platform::FolderProblem::kNone:
    case platform::FolderProblem::kFailed:
      break;
  }
  return words.failed + std::string(strerror(opening.error));
}

// The most links followed from a destination named on the command line, as
// the system itself allows on a path.
constexpr int kMostLinks = 40;

}  // namespace

Outcome TransformFile(Action action, const std::string& source, const std::string& destination,
                      bool replace) {
  Bytes bytes;
  uintmax_t count = 0;
  if (auto refused = Make(action, kNoFolder, source, true, source, &bytes, &count)) return *refused;

  platform::Identity identity;
  if (platform::FolderIdentity(destination, &identity)) return Refused(destination, "is a folder");
  auto [folderPath, name] = Split(destination);
  platform::Handle folder;
  if (const int error = platform::OpenFolderPath(folderPath, false, &folder)) {
    return Refused(destination, error == ENOENT || error == ENOTDIR
                                    ? std::string("its folder does not exist")
                                    : std::string("cannot be written: ") + strerror(error));
  }
  // A destination named on the command line is the user's own path: a link
  // there is followed to the file it ends at, which is replaced, as any
  // write to the path would. The writer refuses a link found at the end,
  // so one that appears meanwhile is not followed. Without --force nothing
  // of that name is touched, link or not.
  for (int hop = 0; replace && platform::KindOf(folder, name) == platform::NameKind::kLink; ++hop) {
    std::string target;
    if (hop == kMostLinks) return Refused(destination, "is a chain of links too long to follow");
    if (!platform::ReadLinkAt(folder, name, &target) || target.empty()) {
      return Refused(destination, std::string("is a link that cannot be read: ") + strerror(errno));
    }
    if (target.find('/') != std::string::npos) {
      auto [linkFolder, linkName] = Split(target);
      platform::Handle next;
      if (platform::OpenFolderFrom(folder, linkFolder, &next) != 0) {
        return Refused(destination, "is a link into a folder that does not exist");
      }
      folder = std::move(next);
      name = linkName;
    } else {
      name = target;
    }
  }
  return Write(folder, name, bytes, replace, destination, count,
               replace ? "has been replaced by a link, not followed" : kExists);
}

Worker::Worker(const Plan& plan, Action action, bool replace)
    : plan_(plan),
      action_(action),
      replace_(replace),
      sources_([this](int folder) { return plan_.sources[static_cast<size_t>(folder)].parent; },
               [this](int index, const platform::Handle& parent, platform::Handle* folder,
                      std::string* reason) {
                 const SourceFolder& source = plan_.sources[static_cast<size_t>(index)];
                 if (source.parent == kCommandLine) {
                   if (const int error = platform::OpenFolderPath(source.name, false, folder)) {
                     *reason = CannotReadFolder(error);
                     return false;
                   }
                 } else {
                   const platform::FolderOpening opening =
                       platform::OpenFolderAt(parent, source.name, false, folder);
                   if (opening.problem != platform::FolderProblem::kNone) {
                     *reason = FolderRefusal(
                         opening, {"has been replaced by a link, not followed", "no longer exists",
                                   "is no longer a folder", "cannot read the folder: "});
                     return false;
                   }
                 }
                 // Another folder in its place, though no link: not the
                 // folder the walk listed.
                 platform::Identity identity;
                 if (!platform::IdentityOf(*folder, &identity) || identity != source.identity) {
                   *reason = "has been replaced while the run went on, not read";
                   return false;
                 }
                 return true;
               }),
      destinations_(
          [this](int folder) { return plan_.destinations[static_cast<size_t>(folder)].parent; },
          [this](int index, const platform::Handle& parent, platform::Handle* folder,
                 std::string* reason) {
            const DestinationFolder& destination = plan_.destinations[static_cast<size_t>(index)];
            if (destination.parent < 0) {
              // The output folder itself: a path named on the command line.
              const int error =
                  platform::OpenFolderPath(destination.name, true, folder, &madeOutput_);
              if (error == ENOTDIR) *reason = "is not a folder";
              if (error != 0 && error != ENOTDIR) {
                *reason = std::string("cannot make the folder: ") + strerror(error);
              }
              return error == 0;
            }
            const platform::FolderOpening opening =
                platform::OpenFolderAt(parent, destination.name, true, folder);
            if (opening.problem != platform::FolderProblem::kNone) {
              // Never kMissing: a missing folder is made.
              *reason = FolderRefusal(opening, {kLinkInOutput, "cannot make the folder",
                                                "is not a folder", "cannot make the folder: "});
              return false;
            }
            // Only a folder made by this very opening is ours to remove: one
            // found again may have been made meanwhile by someone else.
            made_[static_cast<size_t>(index)] = opening.made;
            return true;
          }),
      made_(plan.destinations.size(), false) {}

Outcome Worker::Do(const Job& job) {
  const fs::path source = plan_.SourcePath(job);
  if (!job.problem.empty()) return Refused(source, job.problem);
  int failed = 0;
  std::string reason;
  const platform::Handle* folder = &kNoFolder;
  if (job.sourceFolder != kCommandLine) {
    folder = sources_.Open(job.sourceFolder, &failed, &reason);
    if (folder == nullptr) return Refused(plan_.SourceFolderPath(failed), reason);
  }
  Bytes bytes;
  uintmax_t count = 0;
  if (auto refused =
          Make(action_, *folder, job.sourceName, job.followLink, source, &bytes, &count)) {
    return *refused;
  }
  if (action_ == Action::kVerify) return {true, {}, count};

  // Only now, for a file that is not refused, are its folders made; and
  // should it be refused after all, those made for it go again.
  const platform::Handle* destination = destinations_.Open(job.destinationFolder, &failed, &reason);
  if (destination == nullptr) {
    const Outcome refused = Refused(plan_.DestinationFolderPath(failed), reason);
    RemoveMadeFolders(plan_.destinations[static_cast<size_t>(failed)].parent);
    return refused;
  }
  const Outcome outcome = Write(*destination, job.destinationName, bytes, replace_,
                                plan_.DestinationPath(job), count, kLinkInOutput);
  if (outcome.done) {
    wrote_ = true;
  } else {
    RemoveMadeFolders(job.destinationFolder);
  }
  return outcome;
}

void Worker::RemoveMadeFolders(int index) {
  // Folder 0 is the output folder, which only Finish may remove.
  for (int at = index; at > 0 && made_[static_cast<size_t>(at)];) {
    const DestinationFolder& folder = plan_.destinations[static_cast<size_t>(at)];
    const platform::Handle* parent = destinations_.Find(folder.parent);
    const platform::Handle* self = destinations_.Find(at);
    platform::Identity identity;
    if (parent == nullptr || self == nullptr || !platform::IdentityOf(*self, &identity) ||
        !platform::RemoveEmptyFolderAt(*parent, folder.name, identity)) {
      return;
    }
    made_[static_cast<size_t>(at)] = false;
    destinations_.Close(at);
    at = folder.parent;
  }
}

void Worker::Finish() {
  if (wrote_) return;
  destinations_.Close(0);
  for (auto made = madeOutput_.rbegin(); made != madeOutput_.rend(); ++made) {
    if (!platform::RemoveMadeFolder(*made)) break;
  }
  madeOutput_.clear();
}
