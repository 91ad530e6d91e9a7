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

// One file to work on, and where its result goes.
struct Job {
  std::filesystem::path source;
  std::filesystem::path destination;
};

// The files named by |paths| and those in the folders among them (walked
// recursively), each mapped under |outDir|: a file to outDir/its-name, a
// file in a folder to outDir/folder-name/its-path-inside-the-folder. Files
// inside |outDir| itself are left out, so that a run never takes up its own
// results. A path that names nothing is kept, for the caller to refuse.
std::vector<Job> CollectJobs(const std::vector<std::string>& paths,
                             const std::filesystem::path& outDir);

#endif  // ENCRYPTION_CLI_PATHS_H_
