/*
 * Turns a command's words into an Arguments, driven by one table of options. ParseArguments goes
 * through the words once: it looks each option up among those that the command takes, settles its
 * value, and hands both to Apply, which sets the field. Combinations that contradict each other
 * are refused only after the last word, so the order in which the options stand makes no
 * difference there. The first error ends the parse, and nothing of the half-filled result is
 * returned.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>

#include "cli/counted.h"
#include "cli/shown_name.h"

namespace {

// A null |value| marks a flag, and the parser goes by that alone. An entry that takes a value must
// have its |missing| text too, as the parser assigns it to a string without a check for null. Each
// Option needs an entry here, since EntryOf relies on finding one.
constexpr OptionEntry kOptions[] = {
    {Option::kOut, "--out", 0, "FOLDER", "--out needs a folder",
     "write the results under FOLDER: each PATH, and every file in the\n"
     "folders among them"},
    {Option::kForce, "--force", 'f', nullptr, nullptr, "replace destinations that exist"},
    {Option::kSkipExisting, "--skip-existing", 0, nullptr, nullptr,
     "leave destinations that exist as they are, counted as skipped"},
    {Option::kUpdate, "--update", 'u', nullptr, nullptr,
     "replace a destination only when its source is newer; the others are\n"
     "up to date, left alone without being read"},
    {Option::kDelete, "--delete", 0, nullptr, nullptr,
     "with --out: remove what no source maps to from the copies of the\n"
     "folders walked (never the output folder's own files)"},
    {Option::kDryRun, "--dry-run", 'n', nullptr, nullptr,
     "tell what would be done, one line each, and change nothing"},
    {Option::kFollowLinks, "--follow-links", 0, nullptr, nullptr,
     "take the files that links in the folders walked lead to, as files\n"
     "of the links' names (links to folders are still not walked)"},
    {Option::kPreserve, "--preserve", 'p', nullptr, nullptr,
     "give each result, and each folder made, its source's access and\n"
     "modification times too (a new file always takes its source's\n"
     "permission bits)"},
    {Option::kJobs, "--jobs", 'j', "N", "--jobs needs a number",
     "work on N files at once (default: one per processor available)"},
    {Option::kQuiet, "--quiet", 'q', nullptr, nullptr,
     "tell only the summary and what went wrong: no progress, no line\n"
     "for each file done"},
    {Option::kVerbose, "--verbose", 'v', nullptr, nullptr,
     "tell each file done, replaced or skipped, one line each"},
    {Option::kNoProgress, "--no-progress", 0, nullptr, nullptr, "show no progress line"},
    {Option::kKeyFile, "--key-file", 0, "FILE", "--key-file needs a file",
     "take the key from FILE, over ENCRYPTION_KEY and ENCRYPTION_KEY_FILE;\n"
     "- reads it from standard input"},
    {Option::kJson, "--json", 0, nullptr, nullptr,
     "write a JSON object for each file and one for the summary on\n"
     "standard output, a line each; the report goes to standard error"},
    {Option::kAllowSealed, "--allow-sealed", 0, nullptr, nullptr,
     "seal a source even when it is a sealed file under the key already"},
    {Option::kExclude, "--exclude", 0, "PATTERN", "--exclude needs a pattern",
     "leave out the files and folders that PATTERN matches (a shell glob;\n"
     "without a /, a name at any depth; with one, a path below the folder\n"
     "named); may be given more than once"},
    {Option::kExcludeFrom, "--exclude-from", 0, "FILE", "--exclude-from needs a file",
     "leave out what the patterns of FILE match, one a line (blank lines\n"
     "and lines that begin with # are left out)"},
    {Option::kAgainst, "--against", 0, "FOLDER", "--against needs a folder",
     "compare what each file opens to with its original below FOLDER, and\n"
     "tell the originals there that have no sealed file"},
    {Option::kHelp, "--help", 'h', nullptr, nullptr, "show this help"},
    {Option::kVersion, "--version", 'V', nullptr, nullptr, "show the version"},
};

// Searches by |letter| when it is not 0, else by |name|. Only |taken| is searched, so an option
// that belongs to another command is as unknown as a misspelt one. Names must match whole:
// "--forc" does not find "--force". The pointer leads into the static table and stays valid.
const OptionEntry* FindOption(std::string_view name, char letter, std::span<const Option> taken) {
  for (const Option option : taken) {
    const OptionEntry& entry = EntryOf(option);
    // Entries without a short form hold 0, which can never equal the letter here, as that is not
    // 0.
    if (letter != 0 ? entry.letter == letter : name == entry.name) return &entry;
  }
  return nullptr;
}

// A value given for an option, set once: given twice, it must not differ.
bool SetOnce(std::optional<std::string>* field, const std::string& value, const OptionEntry& entry,
             std::string* error) {
  // The values are compared as text: "--out a --out a" passes, while "--out a --out a/" is refused
  // though both may name one folder.
  if (*field && **field != value) {
    *error = std::string(entry.name) + " is given twice";
    return false;
  }
  *field = value;
  return true;
}

// Stores one option in |arguments|. |value| is empty for a flag, and those cases ignore it. The
// switch has no default, so a compiler that warns of unhandled enumerators points here when an
// Option is added.
bool Apply(const OptionEntry& entry, const std::string& value, Arguments* arguments,
           std::string* error) {
  switch (entry.option) {
    case Option::kOut:
      return SetOnce(&arguments->out, value, entry, error);
    case Option::kKeyFile:
      return SetOnce(&arguments->keyFile, value, entry, error);
    case Option::kAgainst:
      return SetOnce(&arguments->run.against, value, entry, error);
    // Repeats add up, in the order given, where the options above allow one value only.
    case Option::kExclude:
      arguments->run.exclude.push_back(value);
      return true;
    // Kept apart from |run.exclude|: these are names of files, not patterns.
    case Option::kExcludeFrom:
      arguments->excludeFrom.push_back(value);
      return true;
    case Option::kForce:
      arguments->run.force = true;
      return true;
    case Option::kSkipExisting:
      arguments->run.skipExisting = true;
      return true;
    case Option::kUpdate:
      arguments->run.update = true;
      return true;
    case Option::kDelete:
      arguments->run.removeExtra = true;
      return true;
    case Option::kDryRun:
      arguments->run.dryRun = true;
      return true;
    case Option::kVerbose:
      arguments->verbose = true;
      return true;
    case Option::kFollowLinks:
      arguments->run.followLinks = true;
      return true;
    case Option::kPreserve:
      arguments->run.preserve = true;
      return true;
    case Option::kAllowSealed:
      arguments->run.allowSealed = true;
      return true;
    case Option::kQuiet:
      arguments->quiet = true;
      return true;
    case Option::kNoProgress:
      arguments->noProgress = true;
      return true;
    case Option::kJson:
      arguments->json = true;
      return true;
    case Option::kHelp:
      arguments->help = true;
      return true;
    case Option::kVersion:
      arguments->version = true;
      return true;
    // Unlike the options that go through SetOnce, a repeat replaces the number: "-j2 -j4" leaves
    // 4.
    case Option::kJobs: {
      unsigned jobs = 0;
      const char* end = value.data() + value.size();
      const auto [at, problem] = std::from_chars(value.data(), end, jobs);
      // The whole value must be the number. "4x" stops at the x, so |at| is not |end|; "-1", "+4"
      // and " 4" do not parse at all; a number too large for unsigned comes back as a problem; 0
      // and 1025 parse but fall outside the range.
      if (problem != std::errc() || at != end || jobs < kFewestJobs || jobs > kMostJobs) {
        *error = "--jobs takes a whole number from " + Grouped(kFewestJobs) + " to " +
                 Grouped(kMostJobs) + ", not " + Shown(value);
        return false;
      }
      arguments->run.jobs = jobs;
      return true;
    }
  }
  // Reached by no enumerator, as each case returns; it would leave |*error| unset.
  return false;
}

}  // namespace

std::span<const OptionEntry> AllOptions() {
  return kOptions;
}

// Dereferences the result of the search unchecked, so |option| must have an entry in kOptions.
const OptionEntry& EntryOf(Option option) {
  return *std::find_if(std::begin(kOptions), std::end(kOptions),
                       [option](const OptionEntry& entry) { return entry.option == option; });
}

// --help and --version only set their fields: the words after them are still parsed, and an error
// there still fails the command.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& words,
                                        std::span<const Option> taken, std::string* error) {
  Arguments arguments;
  bool optionsEnded = false;
  // The value of |entry|: |attached| when the word held it, else the next word.
  const auto valueOf = [&](const OptionEntry& entry, const std::optional<std::string>& attached,
                           size_t* i) -> std::optional<std::string> {
    std::optional<std::string> value = attached;
    // The next word is taken whatever it looks like: "--out --force" names a folder "--force".
    // Moving |*i| on keeps the main loop from reading that word again as an option or a path.
    if (!value && *i + 1 < words.size()) value = words[++*i];
    // An attached but empty value, as in "--out=", ends here too; it does not fall back to the
    // next word.
    if (!value || value->empty()) {
      *error = entry.missing;
      return std::nullopt;
    }
    return value;
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // The size test makes "-" a path, and an empty word as well, and guards the reads of word[1]
    // below.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      arguments.paths.push_back(word);
    } else if (word == "--") {
      // Only the first "--" is dropped; a second one is a path, as the test above then comes
      // first.
      optionsEnded = true;
    } else if (word[1] == '-') {
      // The first '=' parts name and value, so "--out=a=b" gives "a=b". Without one, |equals| is
      // npos and substr takes the whole word.
      const size_t equals = word.find('=');
      const std::string name = word.substr(0, equals);
      const OptionEntry* entry = FindOption(name, 0, taken);
      if (entry == nullptr) {
        *error = "unknown option " + Shown(name);
        return std::nullopt;
      }
      std::optional<std::string> value;
      if (equals != std::string::npos) value = word.substr(equals + 1);
      // "--force=" is refused as well: the optional then holds an empty string, which still counts
      // as a value.
      if (entry->value == nullptr && value) {
        *error = std::string(entry->name) + " takes no value";
        return std::nullopt;
      }
      // The assignment inside the condition is meant: it stores the settled value, and an empty
      // optional means that valueOf has set the error.
      if (entry->value != nullptr && !(value = valueOf(*entry, value, &i))) return std::nullopt;
      if (!Apply(*entry, value.value_or(""), &arguments, error)) return std::nullopt;
    } else {
      // Letters grouped: each a flag, but for one that takes a value, which
      // takes the rest of the word.
      for (size_t k = 1; k < word.size(); ++k) {
        // Letters are applied one by one, so in "-fx" the f has taken effect before the x is
        // looked up; an unknown x still discards it all.
        const OptionEntry* entry = FindOption({}, word[k], taken);
        if (entry == nullptr) {
          *error = "unknown option " + Shown(std::string("-") + word[k]);
          return std::nullopt;
        }
        std::optional<std::string> value;
        if (entry->value != nullptr) {
          // For "-fj4", k is 2 at the j and the value is "4". For "-j=4" it is "=4", which Apply
          // refuses, as '=' has no meaning after a letter.
          if (k + 1 < word.size()) value = word.substr(k + 1);
          if (!(value = valueOf(*entry, value, &i))) return std::nullopt;
          // Ends the loop over the letters after this option is applied, since the rest of the
          // word was its value.
          k = word.size();
        }
        if (!Apply(*entry, value.value_or(""), &arguments, error)) return std::nullopt;
      }
    }
  }
  // --force with --update passes: only --skip-existing contradicts either of them.
  if (arguments.run.force && arguments.run.skipExisting) {
    *error =
        "--force and --skip-existing do not go together: one replaces what exists, "
        "the other leaves it";
    return std::nullopt;
  }
  if (arguments.run.update && arguments.run.skipExisting) {
    *error =
        "--update and --skip-existing do not go together: one replaces what is older, "
        "the other leaves it";
    return std::nullopt;
  }
  if (arguments.verbose && arguments.quiet) {
    *error = "--verbose and --quiet do not go together";
    return std::nullopt;
  }
  // Tested here and not in Apply, as --out may come after --delete.
  if (arguments.run.removeExtra && !arguments.out) {
    *error = "--delete goes with --out only: it removes from the copies of the folders walked";
    return std::nullopt;
  }
  return arguments;
}
