// The files that a run works on: those named on the command line, and
// those found by walking the folders among them, each with the place of its
// result under the output folder. The walk hands them on one at a time, as
// it finds them, so that what it holds grows with the depth of the folders
// and the size of one folder, never with the count of files.
//
// The walk goes through directory handles alone: a folder is entered from
// the handle of the folder it is in, by its name, never through a link, so
// that no link inside a walked folder leads the walk elsewhere, and its
// files are read from that same handle later. Links found there are
// handed on as such, not followed, unless links are to be followed; links
// to folders are never walked. The paths named on the command line are the
// user's own and are followed. A folder is told to be the output folder by
// its identity, not its name: found in a walk, it is left out with
// everything in it, so that a run never takes up results; and a path named
// on the command line that lies inside it, a file where it is (links
// followed) or a folder, is refused, never read. A folder nested more than
// kDeepestFolder levels below the one named is refused, not walked.

#ifndef ENCRYPTION_CLI_WALK_H_
#define ENCRYPTION_CLI_WALK_H_

#include <time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/exclusions.h"
#include "cli/refusals.h"
#include "platform/folders.h"

// The deepest a folder may lie below the folder named on the command line.
inline constexpr int kDeepestFolder = 128;

// "cannot read the folder: " and the text of |error|.
std::string CannotReadFolder(int error);

// |name| in |folder|, as a path: "folder/name", or |name| alone when there
// is no folder.
std::string Joined(const std::string& folder, const std::string& name);

// The folder below verify's --against FOLDER that holds the originals of
// the files of one folder walked: FOLDER itself for a folder named on the
// command line, and its folders of the same names below.
struct OriginalFolder {
  std::string path;         // as shown
  platform::Handle handle;  // not valid when it cannot be opened: see |problem|
  std::string problem;      // "path: why" it cannot be opened; empty when it does not exist
};

// A folder of sources, open while any file found in it waits to be read.
struct SourceFolder {
  std::string path;  // as shown: the path named on the command line and the names below it
  platform::Handle handle;
  std::string below;  // the path below the folder named on the command line; empty for that one
  std::shared_ptr<OriginalFolder> original = {};  // verify --against: the originals' folder
};

// A folder of results, under the output folder or the output folder
// itself. It is opened, or made, only when the first result is ready to be
// written in it, so that no folder is made for files that are all refused
// (the output folder aside, which is made before the walk and removed at
// the end when nothing was written); and one made by the run is removed
// again, when empty, should every write in it fail. Shared by the workers
// of a run: |made| is guarded by |lock|, and so is |handle| while it is
// opened or closed; once open, it is read without the lock by writes that
// |busy| counts, as no folder is closed while it counts any. |identity| is
// set with the handle. The two counts need no lock. |children| is the
// walk's alone.
struct DestinationFolder {
  std::shared_ptr<DestinationFolder> parent;  // null for the output folder
  std::string name;                           // one component; the output folder's path as given
  std::string path;                           // as shown

  std::mutex lock;
  platform::Handle handle;
  platform::Identity identity;
  bool made = false;  // made by this run, and still there
  // Counted without the lock, so that the writes in one folder do not take
  // turns on it.
  std::atomic<bool> holds{false};  // a result has been written in it or below it
  std::atomic<int> busy{0};        // writes in it or below it that have begun and not ended

  // With --preserve, the times of the first source folder that the walk
  // mapped to it, set as it made it: before any write in it begins.
  bool haveTimes = false;
  timespec sourceTimes[2] = {};

  // The folders in it that the walk has named so far, by the NameKey of
  // their names: two names of one key are one folder. Only the walk uses
  // this, from one thread.
  std::map<std::string, std::weak_ptr<DestinationFolder>> children;
};

// What the walk hands on: a file to work on, or what is not one.
enum class JobKind {
  kFile,           // to work on, or when |problem| is set refused without being read
  kFolder,         // a folder refused (|problem|), not walked: no file checked
  kExcluded,       // left out by an --exclude pattern
  kTemporaryName,  // named like the command's own temporaries: skipped
  kNoSealedFile,   // an original below --against with no sealed file (|problem|)
};

// One file to work on, and where its result goes; or, when |problem| is set,
// why it is refused without being read.
struct Job {
  std::shared_ptr<SourceFolder> from;     // null: |name| is a path named on the command line
  std::string name;                       // one component in |from|, or the path as given
  bool followLink = false;                // the source may be read through a link
  std::shared_ptr<DestinationFolder> to;  // null when nothing is written
  std::string destinationName;
  std::string problem;
  JobKind kind = JobKind::kFile;
  // verify --against: the folder of its original, and the original's name there.
  std::shared_ptr<OriginalFolder> original = {};
  std::string originalName = {};

  // The paths as they are shown.
  std::string SourcePath() const;
  std::string DestinationPath() const;
};

// What --delete needs of a walk: for each folder walked whose copy lies
// below the output folder, the names in it that a source maps to, so that
// what else is in the copy can go. A name is kept once the walk hands on
// what it names (a file, a link, a folder entered or refused); a name that
// the walk leaves out maps to nothing.
struct WalkedCopies {
  // The copy's folder names below the output folder, outermost first: the
  // names kept in it, as NameKey.
  std::map<std::vector<std::string>, std::set<std::string>> kept;
  // Every folder walked was opened and listed whole: with one that was
  // not, its copy would seem to hold only extra names.
  bool complete = true;
};

// How the walk goes, as the run's options ask.
struct WalkRules {
  bool followLinks = false;  // links in walked folders are handed on to be followed
  bool preserve = false;     // each destination folder learns its source folder's times
  Exclusions exclusions;     // what is left out, each handed on as JobKind::kExcluded
  // verify --against FOLDER: each file walked has its original below it, and
  // FOLDER's copies of the folders walked are walked too, for originals that
  // have no sealed file.
  std::optional<std::string> against;
};

// Walks the files named by |paths| and those in the folders among them,
// recursively, in name order, handing each to |take|, mapped under |out|
// when given: a file to out/its-name, a file in a folder to
// out/folder-name/path-inside, by name alone. |out| is the output folder
// (or null when nothing is written), open already when it is to be left out
// of the walk by the identity it has. Everything found is handed on, for the
// caller to do or refuse: a file named on the command line that does not
// exist, a folder that cannot be read, a link that is not followed, a
// folder too deep, and a second source for a destination that one already
// has come with their problem. A source refused here claims no
// destination; one refused only when it is read (too large, not sealed,
// unreadable) keeps its destination from any source after it. What
// |rules| leaves out is handed on as such, and an excluded folder is not
// walked; a file named like the command's temporaries is handed on to be
// skipped. |stop| is
// asked before each file; when it says so, the walk ends early and
// WalkFiles returns false. |relieve| is called before each folder is
// opened (with false), for a run short of descriptors to give back what it
// can first; and a folder that cannot be opened or listed for want of them
// (EMFILE) is tried again, a few times, each after |relieve| (with true).
// |copies|, when given, is told the names kept in the copies of the folders
// walked.
bool WalkFiles(const std::vector<std::string>& paths, const std::shared_ptr<DestinationFolder>& out,
               const WalkRules& rules, const std::function<bool()>& stop,
               const std::function<void(Job&&)>& take, const std::function<void(bool)>& relieve,
               WalkedCopies* copies = nullptr);

#endif  // ENCRYPTION_CLI_WALK_H_
