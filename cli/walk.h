// The files that a run works on: those named on the command line, and
// those found by walking the folders among them, each with the place of its
// result under the output folder.
//
// The walk goes through directory handles alone: a folder is entered from
// the handle of the folder it is in, by its name, never through a link, so
// that no link inside a walked folder leads the walk elsewhere. Links found
// there are listed, not followed, unless links are to be followed; links to
// folders are never walked. The paths named on the command line are the
// user's own and are followed. A folder is told to be the output folder by
// its identity, not its name: found in a walk, it is left out with
// everything in it, so that a run never takes up results; and a path named
// on the command line that lies inside it, a file where it is (links
// followed) or a folder, is refused, never read. A folder nested more than
// kDeepestFolder levels below the one named is refused, not walked.
//
// The folders are kept as trees of names (one of sources, one of
// destinations), and a file refers to the folder it is in; FolderStack
// opens them again for the work, each folder once, in the order the walk
// found them.

#ifndef ENCRYPTION_CLI_WALK_H_
#define ENCRYPTION_CLI_WALK_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/folders.h"

// The deepest a folder may lie below the folder named on the command line.
// The work keeps one handle open per level for the sources and one for the
// destinations, well inside the usual limit of 1,024 descriptors.
inline constexpr int kDeepestFolder = 128;

inline constexpr int kCommandLine = -1;  // a source named on the command line

inline constexpr char kLinkNotFollowed[] = "is a link, not followed (use --follow-links)";
inline constexpr char kNoSuchFile[] = "no such file";

// "cannot read the folder: " and the text of |error|.
std::string CannotReadFolder(int error);

struct SourceFolder {
  int parent;                   // kCommandLine for a folder named on the command line
  std::string name;             // one component; for a folder named on the command line, as given
  platform::Identity identity;  // as the walk found it
};

struct DestinationFolder {
  int parent;        // -1 for the output folder itself
  std::string name;  // one component; for the output folder, as given
};

// One file to work on, and where its result goes; or, when |problem| is set,
// why it is refused without being read.
struct Job {
  int sourceFolder;        // in Plan::sources, or kCommandLine
  std::string sourceName;  // one component in that folder, or a path as given
  bool followLink;         // the source may be read through a link
  int destinationFolder;   // in Plan::destinations; -1 when nothing is written
  std::string destinationName;
  std::string problem;
};

struct Plan {
  std::vector<SourceFolder> sources;
  std::vector<DestinationFolder> destinations;  // [0] the output folder, when there is one
  std::vector<Job> jobs;
  bool interrupted = false;  // a stop signal came while the files were being found

  // The paths as they are shown: the command-line path and the names below it.
  std::filesystem::path SourcePath(const Job& job) const;
  std::filesystem::path SourceFolderPath(int folder) const;
  std::filesystem::path DestinationPath(const Job& job) const;
  std::filesystem::path DestinationFolderPath(int folder) const;
};

// The jobs for the files named by |paths| and those in the folders among
// them, walked recursively, each mapped under |outDir| when given: a file to
// outDir/its-name, a file in a folder to outDir/folder-name/path-inside, by
// name alone. Everything found becomes a job, for the caller to do or
// refuse: a file named on the command line that does not exist, a folder
// that cannot be read, a link that is not followed, a folder too deep, and
// a second source for a destination that one already has, come with their
// problem. A source refused here claims no destination; one that is
// refused only when it is read (too large, not sealed, unreadable) cannot
// be told apart yet, and keeps its destination from any source after it.
// |stop| is asked between folders; when it says so, the walk ends early.
Plan CollectJobs(const std::vector<std::string>& paths, const std::optional<std::string>& outDir,
                 bool followLinks, const std::function<bool()>& stop);

// Keeps open the folders from a tree's root down to the one last asked for,
// so that the files of one folder, and of the folders in it, need no
// folder opened twice.
class FolderStack {
 public:
  // Opens folder |index|: the root from its path (|parent| is -1), any other
  // in its parent's handle. On failure: the reason, about the folder
  // |*failed|.
  using Opener = std::function<bool(int index, const platform::Handle& parent,
                                    platform::Handle* folder, std::string* reason)>;
  FolderStack(std::function<int(int)> parentOf, Opener opener)
      : parentOf_(std::move(parentOf)), opener_(std::move(opener)) {}

  // The handle of folder |index|, or nullptr with |*failed| the folder that
  // could not be opened and |*reason| why.
  const platform::Handle* Open(int index, int* failed, std::string* reason);

  // The handle of folder |index| when it is open, else nullptr.
  const platform::Handle* Find(int index) const;

  // Lets go of folder |index| and of every folder open below it; the next
  // Open of any of them opens it again.
  void Close(int index);

 private:
  std::function<int(int)> parentOf_;
  Opener opener_;
  std::vector<std::pair<int, platform::Handle>> open_;  // root first
};

#endif  // ENCRYPTION_CLI_WALK_H_
