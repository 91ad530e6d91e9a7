// File names for the command-line tool: the library takes UTF-16 paths, and
// folders given on the command line are walked for the files in them.

#ifndef ENCRYPTION_CLI_PATHS_H_
#define ENCRYPTION_CLI_PATHS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The UTF-16 form of a UTF-8 file name, or nothing when it is not valid UTF-8.
std::optional<std::u16string> ToUtf16(const std::string& utf8);

// One file to work on, and where its result goes; or, when |problem| is set,
// why it cannot be worked on at all.
struct Job {
  std::filesystem::path source;
  std::filesystem::path destination;
  std::string problem;
};

// The files named by |paths| and those in the folders among them (walked
// recursively), each mapped under |outDir|: a file to outDir/its-name, a
// file in a folder to outDir/folder-name/its-path-inside-the-folder, by name
// alone, so that no link can send a result elsewhere. Links to folders are
// not followed, and files inside |outDir| itself are left out, so that a run
// never takes up its own results. Everything else found becomes a job, for
// the caller to do or refuse: a folder that cannot be read, a link to a
// folder, and a second source for a destination that one already has come
// with their problem.
std::vector<Job> CollectJobs(const std::vector<std::string>& paths,
                             const std::filesystem::path& outDir);

#endif  // ENCRYPTION_CLI_PATHS_H_
