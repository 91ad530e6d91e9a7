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
         bool followLinks, const std::function<bool()>& stop,
         const std::function<void(Job&&)>& take, const std::function<void(bool)>& relieve)
      : out_(out), followLinks_(followLinks), stop_(stop), take_(take), relieve_(relieve) {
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
    // The name it takes in the output folder, which the file system there
    // may not hold.
    if (const char* why = out_ ? platform::NameRefusal(topName) : nullptr) {
      Refuse(nullptr, argument, why);
      return;
    }
    if (!platform::FolderIdentity(argument, &identity)) {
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
      Hand(std::move(job));
      return;
    }
    const std::string name = FolderName(argument);
    platform::Handle folder;
    relieve_(false);
    if (const int error =
            Retried([&] { return platform::OpenFolderPath(argument, false, &folder); })) {
      Refuse(nullptr, argument, CannotReadFolder(error));
      return;
    }
    platform::IdentityOf(folder, &identity);
    if (haveOut_ && platform::IsWithin(folder, outIdentity_)) {
      Refuse(nullptr, argument, kInsideOutput);
      return;
    }
    auto source = std::make_shared<SourceFolder>(SourceFolder{argument, std::move(folder)});
    const std::shared_ptr<DestinationFolder> destination = !out_          ? nullptr
                                                           : name.empty() ? out_
                                                                          : Child(out_, name);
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
  int Retried(Open open) {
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

  bool Refuse(const std::shared_ptr<SourceFolder>& from, const std::string& name,
              const std::string& problem) {
    return Hand(Job{from, name, false, nullptr, {}, problem});
  }

  std::shared_ptr<DestinationFolder> Child(const std::shared_ptr<DestinationFolder>& parent,
                                           const std::string& name) {
    std::weak_ptr<DestinationFolder>& slot = parent->children[platform::NameKey(name)];
    std::shared_ptr<DestinationFolder> child = slot.lock();
    if (!child) {
      child = std::make_shared<DestinationFolder>();
      child->parent = parent;
      child->name = name;
      child->path = Joined(parent->path, name);
      slot = child;
    }
    return child;
  }

  // The files of |source| in name order, and those of the folders in it,
  // |depth| levels below the folder named.
  void Walk(const std::shared_ptr<SourceFolder>& source,
            const std::shared_ptr<DestinationFolder>& destination, int depth) {
    std::vector<platform::Entry> entries;
    if (const int error = Retried([&] { return platform::ListFolder(source->handle, &entries); })) {
      Hand(Job{nullptr, source->path, false, nullptr, {}, CannotReadFolder(error)});
      return;
    }
    // The names of one folder are all different, but two of them can still
    // be one name where the results go (a tree made where case counts,
    // sealed where it does not): the later one in name order is refused.
    std::map<std::string, std::string> keys;  // NameKey: the first name of that key
    for (platform::Entry& entry : entries) {
      if (stopped_) return;
      // What a kill left of a replacement is no source, and no result.
      if (entry.kind == platform::EntryKind::kFile && platform::IsTemporaryName(entry.name)) {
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
      switch (entry.kind) {
        case platform::EntryKind::kFile:
          Hand(Job{source, entry.name, false, destination, entry.name, {}});
          break;
        case platform::EntryKind::kLink:
          if (followLinks_) {
            Hand(Job{source, entry.name, true, destination, entry.name, {}});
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
        Hand(Job{parent, name, false, parentDestination, name, {}});
        return;
      case platform::FolderProblem::kFailed:
        Refuse(parent, name, CannotReadFolder(opening.error));
        return;
    }
    platform::Identity identity;
    platform::IdentityOf(folder, &identity);
    if (haveOut_ && identity == outIdentity_) return;  // results are not sources
    if (depth > kDeepestFolder) {
      Refuse(parent, name, refusal::FolderTooDeep(kDeepestFolder));
      return;
    }
    auto source =
        std::make_shared<SourceFolder>(SourceFolder{Joined(parent->path, name), std::move(folder)});
    const std::shared_ptr<DestinationFolder> destination =
        parentDestination ? Child(parentDestination, name) : nullptr;
    if (destination && !ClaimFolder(parent, name, source->path, *destination)) return;
    Walk(source, destination, depth);
  }

  std::shared_ptr<DestinationFolder> out_;
  bool followLinks_;
  const std::function<bool()>& stop_;
  const std::function<void(Job&&)>& take_;
  const std::function<void(bool)>& relieve_;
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
               bool followLinks, const std::function<bool()>& stop,
               const std::function<void(Job&&)>& take, const std::function<void(bool)>& relieve) {
  Walker walker(paths, out, followLinks, stop, take, relieve);
  for (const std::string& argument : paths) {
    if (walker.stopped()) break;
    walker.Add(argument);
  }
  return !walker.stopped();
}
