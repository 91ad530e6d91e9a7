// The options of the encryption command, each named once with its help line,
// and the parsing of a command's words against the options that it takes.

#ifndef ENCRYPTION_CLI_ARGUMENTS_H_
#define ENCRYPTION_CLI_ARGUMENTS_H_

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/options.h"

enum class Option {
  kOut,
  kForce,
  kSkipExisting,
  kUpdate,
  kDelete,
  kDryRun,
  kFollowLinks,
  kPreserve,
  kJobs,
  kQuiet,
  kVerbose,
  kNoProgress,
  kKeyFile,
  kJson,
  kAllowSealed,
  kExclude,
  kExcludeFrom,
  kAgainst,
  kHelp,
  kVersion,
};

struct OptionEntry {
  Option option;
  const char* name;     // "--force"
  char letter;          // 'f' for -f, or 0
  const char* value;    // what it takes, as its help names it ("FOLDER"), or nullptr
  const char* missing;  // the usage error when the value is missing or empty
  const char* help;     // its line in --help; a '\n' goes on to a line more
};

// Every option, in the order that --help lists them.
std::span<const OptionEntry> AllOptions();
const OptionEntry& EntryOf(Option option);

// The smallest and the largest --jobs.
inline constexpr unsigned kFewestJobs = 1;
inline constexpr unsigned kMostJobs = 1024;

// A command's words, parsed.
struct Arguments {
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool verbose = false;
  bool noProgress = false;
  bool json = false;
  RunOptions run;
  std::optional<std::string> out;
  std::optional<std::string> keyFile;
  std::vector<std::string> excludeFrom;  // --exclude-from: files of patterns, read before the run
  std::vector<std::string> paths;
};

// Parses |words|, those after the command's name, taking only the options in
// |taken|. Options may stand anywhere, before and after the paths; "--" ends
// them, and "-" alone is a path. A short option may be grouped with others
// ("-fq"), and one that takes a value takes the rest of its word or the next
// word ("-j4", "-j 4"); a long one takes "--name=VALUE" or the next word. On
// a usage error: nullopt, and |*error| says what is wrong.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& words,
                                        std::span<const Option> taken, std::string* error);

#endif  // ENCRYPTION_CLI_ARGUMENTS_H_
