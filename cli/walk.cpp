#include "cli/walk.h"

#include <errno.h>
#include <string.h>

#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "cli/refusals.h"
#include "cli/shown_name.h"
#include "platform/error_text.h"
#include "platform/file_writer.h"
#include "platform/folders.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

// The UTF-8 |text| as a path, and a path as UTF-8: the plain narrow forms of
// std::filesystem are the system's code page on Windows, not UTF-8.
fs::path PathOf(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}
std::string TextOf(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The name a folder named on the command line keeps under the output
// folder, as a recursive copy would give it: "data/" and "data" both go to
// outDir/data, and "." to the name of the folder it is.
std::string FolderName(const std::string& argument) {
  std::string trimmed = argument;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  fs::path name = PathOf(trimmed).lexically_normal().filename();
  if (name.empty() || name == "." || name == "..") {
    std::error_code error;
    name = fs::weakly_canonical(PathOf(argument), error).filename();
  }
  return TextOf(name);
}

// Whether |path| leads to nothing, links followed, as reading it would find.
bool LeadsToNothing(const std::string& path) {
  const platform::PathKind kind = platform::KindOfPath(path);
  return kind == platform::PathKind::kMissing || kind == platform::PathKind::kThroughFile ||
         kind == platform::PathKind::kLoop;
}

// The form of the destination path |path| under which the file system tells
// paths apart: two paths of one key are one file (platform::NameKey of each
// name in it).
std::string PathKey(const std::string& path) {
  std::string key;
  size_t start = 0;
  for (size_t slash = path.find('/');; slash = path.find('/', start)) {
    const size_t end = slash == std::string::npos ? path.size() : slash;
    key += platform::NameKey(path.substr(start, end - start));
    if (slash == std::string::npos) return key;
    key += '/';
    start = slash + 1;
  }
}

// A path named on the command line that lies inside the output folder is a
// result, or would be overwritten by its own: refused, and nothing is
// written for it.
constexpr char kInsideOutput[] = "is inside the output folder, left out";

// The name that a path named on the command line takes in the output folder.
std::string TopName(const std::string& argument) {
  platform::Identity identity;
  return platform::FolderIdentity(argument, &identity) ? FolderName(argument)
                                                       : TextOf(PathOf(argument).filename());
}

class Walker {
 public:
  Walker(const std::vector<std::string>& paths, const std::shared_ptr<DestinationFolder>& out,
         const WalkRules& rules, const std::function<bool()>& stop,
         const std::function<void(Job&&)>& take, const std::function<void(bool)>& relieve,
         WalkedCopies* copies)
      : out_(out),
        rules_(rules),
        followLinks_(rules.followLinks),
        stop_(stop),
        take_(take),
        relieve_(relieve),
        copies_(copies) {
    if (rules_.against) {
      // Checked to be a folder before the run; should it have gone since,
      // every file tells that it has no original.
      against_ = std::make_shared<OriginalFolder>();
      against_->path = *rules_.against;
      if (const int error = platform::OpenFolderPath(*rules_.against, false, &against_->handle)) {
        if (error != ENOENT)
          against_->problem = Shown(against_->path) + ": " + CannotReadFolder(error);
      }
    }
    if (out_) {
      // The output folder as opened for the run, or else as its path leads.
      outIdentity_ = out_->identity;
      haveOut_ = out_->handle.valid() || platform::FolderIdentity(out_->name, &outIdentity_);
      // Two sources can want one destination only where two paths named on
      // the command line take the same name in the output folder: below
      // that, the names of one folder are all different. Only those are
      // kept track of, so that the walk holds nothing per file.
      std::map<std::string, int> uses;
      for (const std::string& path : paths) ++uses[platform::NameKey(TopName(path))];
      for (const auto& [name, count] : uses) {
        if (count > 1) shared_.insert(name);
      }
    }
  }

  bool stopped() const { return stopped_; }

  void Add(const std::string& argument) {
    platform::Identity identity;
    const std::string topName = TopName(argument);
    tracked_ = shared_.count(platform::NameKey(topName)) > 0;
    // A path named on the command line is left out by its last name alone:
    // nothing is below the folder named for a path pattern to match.
    const bool isFolder = platform::FolderIdentity(argument, &identity);
    if (rules_.exclusions.ExcludesName(topName, isFolder)) {
      Job job{nullptr, argument, false, nullptr, {}, {}};
      job.kind = JobKind::kExcluded;
      Hand(std::move(job));
      return;
    }
    // The name it takes in the output folder, which the file system there
    // may not hold.
    if (const char* why = out_ ? platform::NameRefusal(topName) : nullptr) {
      Refuse(nullptr, argument, why);
      return;
    }
    if (!isFolder) {
      if (haveOut_ && platform::FileLiesWithin(argument, outIdentity_)) {
        Refuse(nullptr, argument, kInsideOutput);
        return;
      }
      // A file, or something else that reading it tells. But where results
      // are written, a path that leads to nothing (links followed) is
      // refused now, so that it claims no destination that a later source
      // could have.
      Job job{nullptr, argument, true, out_, TextOf(PathOf(argument).filename()), {}};
      if (out_ && LeadsToNothing(argument)) job.problem = refusal::kNoSuchFile;
      if (against_) {
        job.original = against_;
        job.originalName = TextOf(PathOf(argument).filename());
      }
      Hand(std::move(job));
      return;
    }
    const std::string name = FolderName(argument);
    platform::Handle folder;
    relieve_(false);
    if (const int error =
            Retried([&] { return platform::OpenFolderPath(argument, false, &folder); })) {
      Unread();
      RefuseFolder(nullptr, argument, CannotReadFolder(error));
      return;
    }
    platform::IdentityOf(folder, &identity);
    if (haveOut_ && platform::IsWithin(folder, outIdentity_)) {
      RefuseFolder(nullptr, argument, kInsideOutput);
      return;
    }
    auto source = std::make_shared<SourceFolder>(
        SourceFolder{argument, std::move(folder), std::string(), against_});
    const std::shared_ptr<DestinationFolder> destination = !out_ ? nullptr
                                                           : name.empty()
                                                               ? out_
                                                               : Child(out_, name, *source);
    if (destination && destination != out_ &&
        !ClaimFolder(nullptr, argument, argument, *destination)) {
      return;
    }
    Walk(source, destination, 0);
  }

 private:
  // What |open| gives (an errno, or 0), tried again while it is EMFILE,
  // each time after the run has given back what descriptors it can.
  template <typename Open>
  int Retried(Open open) const {
    int error = open();
    for (int attempt = 1; error == EMFILE && attempt < kTries && !stop_(); ++attempt) {
      relieve_(true);
      error = open();
    }
    return error;
  }
  static constexpr int kTries = 3;

  // Hands on |job|, or, for a second source of one destination, its
  // refusal; false once the walk is to stop.
  bool Hand(Job&& job) {
    if (stopped_ || stop_()) {
      stopped_ = true;
      return false;
    }
    if (tracked_ && job.to && job.problem.empty()) {
      const auto [first, fresh] = claims_.emplace(PathKey(job.DestinationPath()), job.SourcePath());
      if (!fresh) job.problem = SameDestination(first->second, job.SourcePath());
    }
    take_(std::move(job));
    return true;
  }

  static std::string SameDestination(const std::string& first, const std::string& source) {
    return first == source ? "is named twice" : "has the same destination as " + Shown(first);
  }

  // Whether the folder |source| may have the destination folder
  // |destination|: not when a file has that destination already. Folders
  // of one destination share it, as their files go side by side.
  bool ClaimFolder(const std::shared_ptr<SourceFolder>& from, const std::string& name,
                   const std::string& source, const DestinationFolder& destination) {
    if (!tracked_) return true;
    const std::string key = PathKey(destination.path);
    const auto [first, fresh] = claims_.emplace(key, source);
    if (fresh || folderClaims_.count(key) > 0) {
      folderClaims_.insert(key);
      return true;
    }
    Refuse(from, name, SameDestination(first->second, source));
    return false;
  }

  // A folder to walk could not be opened or listed.
  void Unread() {
    if (copies_ != nullptr) copies_->complete = false;
  }

  // The names kept in the copy |destination| of a folder walked, or null
  // when none are to be: no --delete, or the copy is the output folder
  // itself, whose own files are never extra.
  std::set<std::string>* KeptIn(const std::shared_ptr<DestinationFolder>& destination) {
    if (copies_ == nullptr || !destination || destination == out_) return nullptr;
    std::vector<std::string> names;
    for (const DestinationFolder* at = destination.get(); at != out_.get(); at = at->parent.get()) {
      names.insert(names.begin(), at->name);
    }
    return &copies_->kept[names];
  }

  bool Refuse(const std::shared_ptr<SourceFolder>& from, const std::string& name,
              const std::string& problem) {
    return Hand(Job{from, name, false, nullptr, {}, problem});
  }

  // A folder refused: no file, and none of its files checked.
  bool RefuseFolder(const std::shared_ptr<SourceFolder>& from, const std::string& name,
                    const std::string& problem) {
    Job job{from, name, false, nullptr, {}, problem};
    job.kind = JobKind::kFolder;
    return Hand(std::move(job));
  }

  // Hands on what |source| holds as |name| but the walk does not take:
  // excluded, or skipped for its name.
  bool Leave(const std::shared_ptr<SourceFolder>& source, const std::string& name, JobKind kind) {
    Job job{source, name, false, nullptr, {}, {}};
    job.kind = kind;
    return Hand(std::move(job));
  }

  // The folder of the originals of |name|, a folder in |source|.
  std::shared_ptr<OriginalFolder> OriginalsOf(const SourceFolder& source, const std::string& name) {
    const std::shared_ptr<OriginalFolder>& parent = source.original;
    if (!parent) return nullptr;
    auto folder = std::make_shared<OriginalFolder>();
    folder->path = Joined(parent->path, name);
    if (!parent->handle.valid()) {  // as its parent: missing, or not to be opened
      folder->problem = parent->problem;
      return folder;
    }
    platform::FolderOpening opening{platform::FolderProblem::kNone, 0, false};
    (void)Retried([&] {
      opening = platform::OpenFolderAt(parent->handle, name, false, &folder->handle);
      return opening.problem == platform::FolderProblem::kFailed ? opening.error : 0;
    });
    const auto problem = [&](const std::string& why) {
      folder->problem = Shown(folder->path) + ": " + why;
    };
    switch (opening.problem) {
      case platform::FolderProblem::kNone:
      case platform::FolderProblem::kMissing:
        break;
      case platform::FolderProblem::kLink:
        problem(refusal::kLinkToFolder);
        break;
      case platform::FolderProblem::kNotFolder:
        problem(refusal::kIsNotFolder);
        break;
      case platform::FolderProblem::kFailed:
        problem(CannotReadFolder(opening.error));
        break;
    }
    return folder;
  }

  // Hands on, for verify --against, each entry of the originals' folder of
  // |source| that has no entry of its name among |names| (NameKey) and is not
  // left out: an original with no sealed file, or a folder with none.
  void UnmatchedOriginals(const SourceFolder& source, const std::set<std::string>& names) {
    const std::shared_ptr<OriginalFolder>& originals = source.original;
    if (!originals || !originals->handle.valid()) return;
    std::vector<platform::Entry> entries;
    if (const int error = platform::ListFolder(originals->handle, &entries)) {
      Hand(Job{nullptr,
               originals->path,
               false,
               nullptr,
               {},
               CannotReadFolder(error),
               JobKind::kNoSealedFile});
      return;
    }
    for (const platform::Entry& entry : entries) {
      if (stopped_) return;
      const bool folder = entry.kind == platform::EntryKind::kFolder;
      const std::string below = Joined(source.below, entry.name);
      if (names.count(platform::NameKey(entry.name)) > 0 || Unsealed(entry, below) ||
          (folder && !HoldsAFile(originals->handle, entry.name, below, 1))) {
        continue;
      }
      Hand(Job{nullptr,
               Joined(originals->path, entry.name),
               false,
               nullptr,
               {},
               folder ? "has no sealed folder" : "has no sealed file",
               JobKind::kNoSealedFile});
    }
  }

  // Whether |entry| of an originals' folder, at |below| under FOLDER, is
  // one that no run seals, and so never missed: left out by the patterns,
  // or named like the command's temporaries.
  bool Unsealed(const platform::Entry& entry, const std::string& below) const {
    return (entry.kind == platform::EntryKind::kFile && platform::IsTemporaryName(entry.name)) ||
           rules_.exclusions.Excludes(below, entry.name,
                                      entry.kind == platform::EntryKind::kFolder);
  }

  // Whether the folder |name| in |parent|, at |below| under FOLDER and
  // |depth| levels down, holds anything but folders that a run would take,
  // at any depth: a run makes no folder for none, and a folder of originals
  // with nothing to seal misses no sealed folder. Entered as the walk enters
  // folders, never through a link; one that cannot be entered is told.
  bool HoldsAFile(const platform::Handle& parent, const std::string& name, const std::string& below,
                  int depth) const {
    platform::Handle folder;
    std::vector<platform::Entry> entries;
    if (depth > kDeepestFolder) return true;
    platform::FolderOpening opening{platform::FolderProblem::kNone, 0, false};
    (void)Retried([&] {
      opening = platform::OpenFolderAt(parent, name, false, &folder);
      return opening.problem == platform::FolderProblem::kFailed ? opening.error : 0;
    });
    if (opening.problem != platform::FolderProblem::kNone ||
        Retried([&] { return platform::ListFolder(folder, &entries); }) != 0) {
      return true;
    }
    for (const platform::Entry& entry : entries) {
      const std::string path = Joined(below, entry.name);
      if (Unsealed(entry, path)) continue;
      if (entry.kind != platform::EntryKind::kFolder ||
          HoldsAFile(folder, entry.name, path, depth + 1)) {
        return true;
      }
    }
    return false;
  }

  // The destination folder |name| in |parent|, of the folder |source|.
  std::shared_ptr<DestinationFolder> Child(const std::shared_ptr<DestinationFolder>& parent,
                                           const std::string& name, const SourceFolder& source) {
    std::weak_ptr<DestinationFolder>& slot = parent->children[platform::NameKey(name)];
    std::shared_ptr<DestinationFolder> child = slot.lock();
    if (!child) {
      child = std::make_shared<DestinationFolder>();
      child->parent = parent;
      child->name = name;
      child->path = Joined(parent->path, name);
      if (rules_.preserve) child->haveTimes = platform::TimesOf(source.handle, child->sourceTimes);
      slot = child;
    }
    return child;
  }

  // The files of |source| in name order, and those of the folders in it,
  // |depth| levels below the folder named.
  void Walk(const std::shared_ptr<SourceFolder>& source,
            const std::shared_ptr<DestinationFolder>& destination, int depth) {
    std::vector<platform::Entry> entries;
    std::set<std::string>* const kept = KeptIn(destination);
    if (const int error = Retried([&] { return platform::ListFolder(source->handle, &entries); })) {
      Unread();
      RefuseFolder(nullptr, source->path, CannotReadFolder(error));
      return;
    }
    std::set<std::string> names;  // NameKey: for the originals with no sealed file
    if (source->original) {
      for (const platform::Entry& entry : entries) names.insert(platform::NameKey(entry.name));
    }
    // The names of one folder are all different, but two of them can still
    // be one name where the results go (a tree made where case counts,
    // sealed where it does not): the later one in name order is refused.
    std::map<std::string, std::string> keys;  // NameKey: the first name of that key
    for (platform::Entry& entry : entries) {
      if (stopped_) return;
      if (rules_.exclusions.Excludes(Joined(source->below, entry.name), entry.name,
                                     entry.kind == platform::EntryKind::kFolder)) {
        Leave(source, entry.name, JobKind::kExcluded);
        continue;
      }
      // What a kill left of a replacement is no source, and no result; but
      // it may as well be the user's own file of such a name, so it is told.
      if (entry.kind == platform::EntryKind::kFile && platform::IsTemporaryName(entry.name)) {
        Leave(source, entry.name, JobKind::kTemporaryName);
        continue;
      }
      // A name that the file system cannot hold as a file's, here or where
      // its result would go: refused, not written under another name.
      if (const char* why = platform::NameRefusal(entry.name)) {
        Refuse(source, entry.name, why);
        continue;
      }
      if (destination) {
        const auto [first, fresh] = keys.emplace(platform::NameKey(entry.name), entry.name);
        if (!fresh) {
          Refuse(source, entry.name,
                 SameDestination(Joined(source->path, first->second),
                                 Joined(source->path, entry.name)));
          continue;
        }
      }
      // Handed on from here, whatever comes of it: its result is no extra.
      if (kept != nullptr) kept->insert(platform::NameKey(entry.name));
      switch (entry.kind) {
        case platform::EntryKind::kFile:
          Hand(FileJob(source, entry.name, false, destination));
          break;
        case platform::EntryKind::kLink:
          if (followLinks_) {
            Hand(FileJob(source, entry.name, true, destination));
          } else {
            Refuse(source, entry.name, refusal::kLinkNotFollowed);
          }
          break;
        case platform::EntryKind::kLinkToFolder:
          Refuse(source, entry.name, refusal::kLinkToFolder);
          break;
        case platform::EntryKind::kFolder:
          Enter(source, destination, entry.name, depth + 1);
          break;
      }
    }
    UnmatchedOriginals(*source, names);
  }

  // The file |name| in |source| to work on, its original beside it.
  static Job FileJob(const std::shared_ptr<SourceFolder>& source, const std::string& name,
                     bool followLink, const std::shared_ptr<DestinationFolder>& destination) {
    Job job{source, name, followLink, destination, name, {}};
    job.original = source->original;
    job.originalName = name;
    return job;
  }

  void Enter(const std::shared_ptr<SourceFolder>& parent,
             const std::shared_ptr<DestinationFolder>& parentDestination, const std::string& name,
             int depth) {
    platform::Handle folder;
    platform::FolderOpening opening{platform::FolderProblem::kNone, 0, false};
    relieve_(false);
    (void)Retried([&] {
      opening = platform::OpenFolderAt(parent->handle, name, false, &folder);
      return opening.problem == platform::FolderProblem::kFailed ? opening.error : 0;
    });
    switch (opening.problem) {
      case platform::FolderProblem::kNone:
        break;
      case platform::FolderProblem::kMissing:
        return;  // gone since it was listed
      case platform::FolderProblem::kLink:
        Refuse(parent, name, refusal::kLinkNotFollowed);
        return;
      case platform::FolderProblem::kNotFolder:  // a file since it was listed
        Hand(FileJob(parent, name, false, parentDestination));
        return;
      case platform::FolderProblem::kFailed:
        Unread();
        RefuseFolder(parent, name, CannotReadFolder(opening.error));
        return;
    }
    platform::Identity identity;
    platform::IdentityOf(folder, &identity);
    if (haveOut_ && identity == outIdentity_) return;  // results are not sources
    if (depth > kDeepestFolder) {
      RefuseFolder(parent, name, refusal::FolderTooDeep(kDeepestFolder));
      return;
    }
    auto source = std::make_shared<SourceFolder>(
        SourceFolder{Joined(parent->path, name), std::move(folder), Joined(parent->below, name),
                     OriginalsOf(*parent, name)});
    const std::shared_ptr<DestinationFolder> destination =
        parentDestination ? Child(parentDestination, name, *source) : nullptr;
    if (destination && !ClaimFolder(parent, name, source->path, *destination)) return;
    Walk(source, destination, depth);
  }

  std::shared_ptr<DestinationFolder> out_;
  const WalkRules& rules_;
  bool followLinks_;
  std::shared_ptr<OriginalFolder> against_;  // verify --against FOLDER
  const std::function<bool()>& stop_;
  const std::function<void(Job&&)>& take_;
  const std::function<void(bool)>& relieve_;
  WalkedCopies* copies_;
  bool haveOut_ = false;
  platform::Identity outIdentity_;
  bool stopped_ = false;
  std::set<std::string> shared_;  // names in the output folder that two paths take, as NameKey
  bool tracked_ = false;          // the path being walked takes one of them
  std::map<std::string, std::string> claims_;  // destination PathKey: the source that has it
  std::set<std::string> folderClaims_;         // those of claims_ that folders have
};

}  // namespace

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string CannotReadFolder(int error) {
  return std::string(refusal::kCannotReadFolder) + platform::ErrorText(error);
}

std::string Job::SourcePath() const {
  return from ? Joined(from->path, name) : name;
}

std::string Job::DestinationPath() const {
  return to ? Joined(to->path, destinationName) : destinationName;
}

bool WalkFiles(const std::vector<std::string>& paths, const std::shared_ptr<DestinationFolder>& out,
               const WalkRules& rules, const std::function<bool()>& stop,
               const std::function<void(Job&&)>& take, const std::function<void(bool)>& relieve,
               WalkedCopies* copies) {
  Walker walker(paths, out, rules, stop, take, relieve, copies);
  for (const std::string& argument : paths) {
    if (walker.stopped()) break;
    walker.Add(argument);
  }
  return !walker.stopped();
}
