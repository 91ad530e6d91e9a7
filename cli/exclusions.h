// What --exclude PATTERN and --exclude-from FILE leave out of a run. A
// pattern without a "/" is a name's: it matches a file or a folder of that
// name at any depth, and a path named on the command line by its last name
// too. One with a "/" is a path's: it matches the path below the folder
// named on the command line ("sub/*.tmp"), a leading "/" changing nothing
// but telling so ("/build"); a path named on the command line is below
// nothing, and no path pattern matches it. A trailing "/" makes either
// match folders alone
// ("cache/"). The patterns are globs (cli/glob.h); where the file system
// takes names in any case (Windows), so do they, as platform::NameKey
// compares names. An excluded folder is not walked at all.

#ifndef ENCRYPTION_CLI_EXCLUSIONS_H_
#define ENCRYPTION_CLI_EXCLUSIONS_H_

#include <optional>
#include <string>
#include <vector>

class Exclusions {
 public:
  Exclusions() = default;
  explicit Exclusions(const std::vector<std::string>& patterns);

  bool empty() const { return patterns_.empty(); }

  // Whether the file or folder |name| (its last name), at |path| below the
  // folder named on the command line ("sub/name"; |name| itself at the top),
  // is left out.
  bool Excludes(const std::string& path, const std::string& name, bool folder) const;

  // Whether a path named on the command line, whose last name is |name|, is
  // left out: by the name patterns alone.
  bool ExcludesName(const std::string& name, bool folder) const;

 private:
  struct Pattern {
    std::string glob;  // as NameKey folds it, without the leading and trailing "/"
    bool path;         // matched against the whole path, not the name
    bool folders;      // matches folders alone
  };
  std::vector<Pattern> patterns_;
};

// Reads the patterns of the file |path|, one a line, into |*patterns|: blank
// lines and those that begin with "#" are left out, and a line may end in
// "\r\n". The reason, when it cannot be read.
std::optional<std::string> ReadPatternFile(const std::string& path,
                                           std::vector<std::string>* patterns);

#endif  // ENCRYPTION_CLI_EXCLUSIONS_H_
