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
  unsigned jobs = 0;          // files worked on at once; 0: one per processor available
  // --exclude and --exclude-from: the patterns of what is left out (cli/exclusions.h).
  std::vector<std::string> exclude;
  // verify --against FOLDER: each file opened is compared with its original there.
  std::optional<std::string> against;
};

#endif  // ENCRYPTION_CLI_OPTIONS_H_
