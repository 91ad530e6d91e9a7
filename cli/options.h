// How a run of seal, open or verify goes, as its options ask.

#ifndef ENCRYPTION_CLI_OPTIONS_H_
#define ENCRYPTION_CLI_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

struct RunOptions {
  bool force = false;         // replace destinations that exist
  bool skipExisting = false;  // leave destinations that exist alone, counted as skipped
  bool followLinks = false;   // take the files that links in walked folders lead to
  bool preserve = false;      // each result, new or replaced, takes its source's access and
                              // modification times too
  bool update = false;        // replace only destinations older than their sources; the others
                              // are up to date, left alone without their sources being read
  bool dryRun = false;        // tell what would be done, and write, make or remove nothing
  bool removeExtra = false;   // --delete: remove what no source maps to in the copies of the
                              // folders walked
  bool allowSealed = false;   // seal sources that are sealed files under the key already
  unsigned jobs = 0;          // files worked on at once; 0: one per processor available
  // --exclude and --exclude-from: the patterns of what is left out (cli/exclusions.h).
  std::vector<std::string> exclude;
  // verify --against FOLDER: each file opened is compared with its original there.
  std::optional<std::string> against;
};

#endif  // ENCRYPTION_CLI_OPTIONS_H_
