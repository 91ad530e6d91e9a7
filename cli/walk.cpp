#include "cli/walk.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

#include "cli/text.h"

namespace fs = std::filesystem;

namespace {

// The name a folder named on the command line keeps under the output
// folder, as a recursive copy would give it: "data/" and "data" both go to
// outDir/data, and "." to the name of the folder it is.
std::string FolderName(const std::string& argument) {
  std::string trimmed = argument;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  fs::path name = fs::path(trimmed).lexically_normal().filename();
  if (name.empty() || name == "." || name == "..") {
    std::error_code error;
    name = fs::weakly_canonical(argument, error).filename();
  }
  return name.string();
}

// Whether |path| leads to nothing, links followed, as reading it would find.
bool LeadsToNothing(const std::string& path) {
  std::error_code error;
  (void)fs::status(path, error);
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
         error == std::errc::too_many_symbolic_link_levels;
}

// A path named on the command line that lies inside the output folder is a
// result, or would be overwritten by its own: refused, and nothing is
// written for it.
constexpr char kInsideOutput[] = "is inside the output folder, left out";

class Walker {
 public:
  Walker(Plan* plan, const std::optional<std::string>& outDir, bool followLinks,
         const std::function<bool()>& stop)
      : plan_(*plan), followLinks_(followLinks), stop_(stop) {
    if (outDir) {
      plan_.destinations.push_back({-1, *outDir});
      haveOut_ = platform::FolderIdentity(*outDir, &out_);
    }
    writes_ = outDir.has_value();
  }

  void Add(const std::string& argument) {
    platform::Identity identity;
    if (!platform::FolderIdentity(argument, &identity)) {
      if (haveOut_ && platform::FileLiesWithin(argument, out_)) {
        Refuse(kCommandLine, argument, -1, kInsideOutput);
        return;
      }
      // A file, or something else that reading it tells. But where results
      // are written, a path that leads to nothing (links followed) is
      // refused now, so that it claims no destination that a later source
      // could have.
      plan_.jobs.push_back({kCommandLine, argument, true, writes_ ? 0 : -1,
                            fs::path(argument).filename().string(),
                            writes_ && LeadsToNothing(argument) ? kNoSuchFile : ""});
      return;
    }
    const std::string name = FolderName(argument);
    const int destination = !writes_ ? -1 : name.empty() ? 0 : DestinationFolderOf(0, name);
    platform::Handle folder;
    if (const int error = platform::OpenFolderPath(argument, false, &folder)) {
      Refuse(kCommandLine, argument, destination, CannotReadFolder(error));
      return;
    }
    platform::IdentityOf(folder, &identity);
    if (haveOut_ && platform::IsWithin(folder, out_)) {
      Refuse(kCommandLine, argument, -1, kInsideOutput);
      return;
    }
    plan_.sources.push_back({kCommandLine, argument, identity});
    Walk(static_cast<int>(plan_.sources.size()) - 1, folder, destination, 0);
  }

 private:
  void Refuse(int sourceFolder, const std::string& name, int destinationFolder,
              const std::string& problem) {
    plan_.jobs.push_back({sourceFolder, name, false, destinationFolder, name, problem});
  }

  int DestinationFolderOf(int parent, const std::string& name) {
    const auto [it, fresh] = destinationIndex_.emplace(std::make_pair(parent, name),
                                                       static_cast<int>(plan_.destinations.size()));
    if (fresh) plan_.destinations.push_back({parent, name});
    return it->second;
  }

  // The files of |source|, open as |folder|, in name order, and those of the
  // folders in it, |depth| levels below the folder named.
  void Walk(int source, const platform::Handle& folder, int destination, int depth) {
    if (stop_()) {
      plan_.interrupted = true;
      return;
    }
    std::vector<platform::Entry> entries;
    if (const int error = platform::ListFolder(folder, &entries)) {
      const SourceFolder& self = plan_.sources[static_cast<size_t>(source)];
      const int parentDestination =
          destination < 0 ? -1 : plan_.destinations[static_cast<size_t>(destination)].parent;
      Refuse(self.parent, self.name, parentDestination, CannotReadFolder(error));
      return;
    }
    for (const platform::Entry& entry : entries) {
      if (plan_.interrupted) return;
      switch (entry.kind) {
        case platform::EntryKind::kFile:
          plan_.jobs.push_back({source, entry.name, false, destination, entry.name, {}});
          break;
        case platform::EntryKind::kLink:
          if (followLinks_) {
            plan_.jobs.push_back({source, entry.name, true, destination, entry.name, {}});
          } else {
            Refuse(source, entry.name, destination, kLinkNotFollowed);
          }
          break;
        case platform::EntryKind::kLinkToFolder:
          Refuse(source, entry.name, destination, "is a link to a folder, not followed");
          break;
        case platform::EntryKind::kFolder:
          Enter(source, folder, destination, entry.name, depth + 1);
          break;
      }
    }
  }

  void Enter(int parent, const platform::Handle& parentFolder, int parentDestination,
             const std::string& name, int depth) {
    platform::Handle folder;
    const platform::FolderOpening opening =
        platform::OpenFolderAt(parentFolder, name, false, &folder);
    switch (opening.problem) {
      case platform::FolderProblem::kNone:
        break;
      case platform::FolderProblem::kMissing:
        return;  // gone since it was listed
      case platform::FolderProblem::kLink:
        Refuse(parent, name, parentDestination, kLinkNotFollowed);
        return;
      case platform::FolderProblem::kNotFolder:  // a file since it was listed
        plan_.jobs.push_back({parent, name, false, parentDestination, name, {}});
        return;
      case platform::FolderProblem::kFailed:
        Refuse(parent, name, parentDestination, CannotReadFolder(opening.error));
        return;
    }
    platform::Identity identity;
    platform::IdentityOf(folder, &identity);
    if (haveOut_ && identity == out_) return;  // results are not sources
    if (depth > kDeepestFolder) {
      Refuse(
          parent, name, parentDestination,
          "is a folder more than " + std::to_string(kDeepestFolder) + " levels deep, not walked");
      return;
    }
    plan_.sources.push_back({parent, name, identity});
    const int destination =
        parentDestination < 0 ? -1 : DestinationFolderOf(parentDestination, name);
    Walk(static_cast<int>(plan_.sources.size()) - 1, folder, destination, depth);
  }

  Plan& plan_;
  bool followLinks_;
  const std::function<bool()>& stop_;
  bool writes_ = false;
  bool haveOut_ = false;
  platform::Identity out_;
  std::map<std::pair<int, std::string>, int> destinationIndex_;
};

// The path of folder |folder| in a tree of |folders|, each of which names
// its parent, the root's a negative one.
template <typename Folder>
fs::path FolderPath(const std::vector<Folder>& folders, int folder) {
  std::vector<const std::string*> names;
  for (int at = folder; at >= 0; at = folders[static_cast<size_t>(at)].parent) {
    names.push_back(&folders[static_cast<size_t>(at)].name);
  }
  fs::path path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) path /= **name;
  return path;
}

}  // namespace

std::string CannotReadFolder(int error) {
  return std::string("cannot read the folder: ") + strerror(error);
}

fs::path Plan::SourceFolderPath(int folder) const {
  return FolderPath(sources, folder);
}

fs::path Plan::SourcePath(const Job& job) const {
  return job.sourceFolder == kCommandLine ? fs::path(job.sourceName)
                                          : SourceFolderPath(job.sourceFolder) / job.sourceName;
}

fs::path Plan::DestinationFolderPath(int folder) const {
  return FolderPath(destinations, folder);
}

fs::path Plan::DestinationPath(const Job& job) const {
  return DestinationFolderPath(job.destinationFolder) / job.destinationName;
}

Plan CollectJobs(const std::vector<std::string>& paths, const std::optional<std::string>& outDir,
                 bool followLinks, const std::function<bool()>& stop) {
  Plan plan;
  Walker walker(&plan, outDir, followLinks, stop);
  for (const std::string& argument : paths) {
    if (stop()) plan.interrupted = true;
    if (plan.interrupted) break;
    walker.Add(argument);
  }
  if (!outDir) return plan;  // nothing is written
  // Two sources for one destination: the first keeps it. One already
  // refused claims nothing, as nothing will be written for it.
  std::map<std::pair<int, std::string>, size_t> claimed;
  for (size_t i = 0; i < plan.jobs.size(); ++i) {
    Job& job = plan.jobs[i];
    if (!job.problem.empty()) continue;
    const auto [it, fresh] =
        claimed.emplace(std::make_pair(job.destinationFolder, job.destinationName), i);
    if (!fresh) {
      job.problem = "has the same destination as " + Shown(plan.SourcePath(plan.jobs[it->second]));
    }
  }
  return plan;
}

const platform::Handle* FolderStack::Open(int index, int* failed, std::string* reason) {
  // Up from |index| to the deepest folder still open on the way, or to the
  // root; everything open below that is let go, and the rest opened down.
  std::vector<int> chain;
  size_t keep = 0;
  for (int at = index;;) {
    const auto open = std::find_if(open_.rbegin(), open_.rend(),
                                   [at](const auto& entry) { return entry.first == at; });
    if (open != open_.rend()) {
      keep = static_cast<size_t>(open_.rend() - open);
      break;
    }
    chain.push_back(at);
    at = parentOf_(at);
    if (at < 0) break;
  }
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(keep), open_.end());
  static const platform::Handle kNone;
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    platform::Handle folder;
    if (!opener_(*at, open_.empty() ? kNone : open_.back().second, &folder, reason)) {
      *failed = *at;
      return nullptr;
    }
    open_.emplace_back(*at, std::move(folder));
  }
  return &open_.back().second;
}

const platform::Handle* FolderStack::Find(int index) const {
  for (const auto& [at, folder] : open_) {
    if (at == index) return &folder;
  }
  return nullptr;
}

void FolderStack::Close(int index) {
  const auto at = std::find_if(open_.begin(), open_.end(),
                               [index](const auto& entry) { return entry.first == index; });
  open_.erase(at, open_.end());
}
