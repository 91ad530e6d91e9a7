// encryption: seal, open and verify files with the Encryption library, and
// make keys for it.
//
// Every command is one entry of the table below: its name, its usage lines,
// its help, the options it takes and what runs it. The usage that a mistake
// prints, each command's --help, "encryption help COMMAND", the overall
// help and the dispatch all come from there.

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/exclusions.h"
#include "cli/folder_run.h"
#include "cli/help_text.h"
#include "cli/json_report.h"
#include "cli/key.h"
#include "cli/output.h"
#include "cli/refusals.h"
#include "cli/report.h"
#include "cli/shown_name.h"
#include "cli/single_file.h"
#include "cli/suggestion.h"
#include "platform/entry.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/streams.h"

namespace {

struct Command;
// An option as a command takes it: the option's own help line, or one of
// the command's in its place.
struct Taken {
  Option option;
  const char* help = nullptr;
};
using Handler = int (*)(const Command& command, const Arguments& arguments);

struct Command {
  const char* name;
  std::vector<const char*> usage;  // its usage lines, each after "encryption "
  const char* summary;             // its line in the overall help
  std::vector<std::string> help;   // what its --help tells, after the usage
  std::vector<Taken> options;      // those it takes, in the order its --help lists them
  const char* example;
  bool key;  // it uses the key: its --help tells where the key is read
  Handler handler;
};

const std::vector<Command>& Commands();

constexpr char kTopUsage[] = "--help | --version";

const Command* Find(const std::string& name) {
  for (const Command& command : Commands()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// The usage error of a word that names no command, with the command it was
// likely meant to be.
std::string UnknownCommand(const std::string& word) {
  std::vector<std::string> names;
  for (const Command& command : Commands()) names.push_back(command.name);
  const std::string meant = Suggestion(word, names);
  return "unknown command " + Shown(word) + (meant.empty() ? "" : " (did you mean " + meant + "?)");
}

std::string UsageLines(const Command* only) {
  std::string text;
  const auto line = [&text](const std::string& usage) {
    text += (text.empty() ? "usage: encryption " : "       encryption ") + usage + "\n";
  };
  for (const Command& command : Commands()) {
    if (only != nullptr && only != &command) continue;
    for (const char* usage : command.usage) line(std::string(command.name) + " " + usage);
  }
  if (only == nullptr) line(kTopUsage);
  return text;
}

// The options' lines: the names in one column, what they do beside them.
std::string OptionLines(const std::vector<Taken>& options) {
  constexpr size_t kColumn = 24;
  std::string text = "options:\n";
  for (const Taken& taken : options) {
    const OptionEntry& entry = EntryOf(taken.option);
    std::string names = entry.letter != 0 ? std::string("  -") + entry.letter + ", " : "      ";
    names += entry.name;
    if (entry.value != nullptr) names += std::string(" ") + entry.value;
    names += names.size() + 2 <= kColumn ? std::string(kColumn - names.size(), ' ')
                                         : "\n" + std::string(kColumn, ' ');
    std::string help = taken.help != nullptr ? taken.help : entry.help;
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
      help.insert(at + 1, kColumn, ' ');
    }
    text += names + help + "\n";
  }
  return text;
}

void PrintHelp(const Command& command) {
  Print("%s\n", UsageLines(&command).c_str());
  for (const std::string& text : command.help) Print("%s", text.c_str());
  Print("\n%s", OptionLines(command.options).c_str());
  if (command.example != nullptr) Print("\nexample: %s", command.example);
  if (command.key) Print("\n%s", kKeyHelp);
}

void PrintOverallHelp() {
  Print("%s\ncommands:\n", UsageLines(nullptr).c_str());
  // The summaries in one column, two spaces past the longest name.
  int column = 0;
  for (const Command& command : Commands()) {
    column = std::max(column, static_cast<int>(strlen(command.name)) + 2);
  }
  for (const Command& command : Commands()) {
    Print("  %-*s%s\n", column, command.name, command.summary);
  }
  Print("\n%s\n", OptionLines({{Option::kHelp}, {Option::kVersion}}).c_str());
  Print("%s\n%s", kOverallHelp, kKeyHelp);
}

int UsageError(const Command* command, const std::string& message) {
  Say(message);
  PrintError("%s", UsageLines(command).c_str());
  PrintError("(see 'encryption %s--help')\n",
             command != nullptr ? (std::string(command->name) + " ").c_str() : "");
  return kUsage;
}

// Loads the library with the key from where the user said; false, told,
// when it has none.
bool TakeKey(const Arguments& arguments) {
  for (const std::string& warning : LoadLibraryWithKey(arguments.keyFile)) Say(warning);
  if (LibraryHasKey()) return true;
  Say(ExplainMissingKey());
  return false;
}

ReportOptions ReportOptionsOf(const Arguments& arguments) {
  ReportOptions options;
  options.quiet = arguments.quiet;
  options.progress = !arguments.quiet && !arguments.noProgress &&
                     platform::CanRedrawLine(platform::kStandardError);
  options.skipping = arguments.run.skipExisting;
  options.json = arguments.json;
  options.updating = arguments.run.update;
  options.removing = arguments.run.removeExtra;
  options.verbose = arguments.verbose;
  options.dryRun = arguments.run.dryRun;
  options.excluding = !arguments.run.exclude.empty() || !arguments.excludeFrom.empty();
  options.comparing = arguments.run.against.has_value();
  return options;
}

// Seals, opens or verifies the files of |arguments.paths| through the folder
// engine.
int RunOverFiles(Action action, const Arguments& arguments) {
  // A signal now stops the run between files, never inside one.
  platform::CatchStopSignals();
  const ReportOptions options = ReportOptionsOf(arguments);
  PrintedReport report(action, options);
  if (!arguments.json) {
    return report.Finish(
        RunFolders(action, arguments.paths, arguments.out, arguments.run, &report));
  }
  JsonReport json(action, options, &report);
  const FolderRunResult result =
      RunFolders(action, arguments.paths, arguments.out, arguments.run, &json);
  const int status = report.Finish(result);
  json.Finish(result, status);
  return status;
}

// The patterns of the --exclude-from files of |*arguments|, added to its
// --exclude patterns; false, with |*problem| set, when a file cannot be read,
// so that the run is refused before anything is done.
bool TakePatternFiles(Arguments* arguments, std::string* problem) {
  for (const std::string& file : arguments->excludeFrom) {
    if (auto why = ReadPatternFile(file, &arguments->run.exclude)) {
      *problem = "--exclude-from " + Shown(file) + ": " + *why;
      return false;
    }
  }
  return true;
}

bool NamesStandardInput(const Arguments& arguments) {
  for (const std::string& path : arguments.paths) {
    if (path == "-") return true;
  }
  return false;
}

// Standard input gives one thing: the key, or a source.
bool KeyAndSourceOnStandardInput(const Arguments& arguments) {
  return arguments.keyFile == "-" && !arguments.paths.empty() && arguments.paths[0] == "-";
}

constexpr char kOneStandardInput[] =
    "--key-file - reads the key from standard input, which cannot also be the source";

int SealOrOpen(const Command& command, const Arguments& given) {
  const std::string name = command.name;
  const Action action = name == "seal" ? Action::kSeal : Action::kOpen;
  Arguments arguments = given;
  std::string problem;
  if (!TakePatternFiles(&arguments, &problem)) return UsageError(&command, problem);
  if (!arguments.out) {
    // One SOURCE named to one DESTINATION: nothing to leave out.
    if (!arguments.run.exclude.empty() || !arguments.excludeFrom.empty()) {
      return UsageError(&command, "--exclude and --exclude-from go with --out FOLDER");
    }
    if (arguments.paths.size() != 2) {
      return UsageError(&command,
                        name + " takes SOURCE and DESTINATION, or --out FOLDER and paths");
    }
    if (arguments.json && arguments.paths[1] == "-") {
      return UsageError(&command,
                        "--json writes its lines to standard output: DESTINATION - would mix "
                        "them with the bytes");
    }
    if (KeyAndSourceOnStandardInput(arguments)) return UsageError(&command, kOneStandardInput);
    if (!TakeKey(arguments)) return kSomeFailed;
    return SealOrOpenOne(action, arguments);
  }
  if (arguments.paths.empty()) return UsageError(&command, "no paths to work on");
  if (NamesStandardInput(arguments)) {
    return UsageError(&command, "- (standard input) is no PATH for --out: name files and folders");
  }
  // A FOLDER that cannot be one is told once, before any file is read.
  const std::string folder = "--out " + Shown(*arguments.out);
  switch (platform::KindOfPath(*arguments.out)) {
    case platform::PathKind::kMissing:
    case platform::PathKind::kUnknown:
    case platform::PathKind::kLoop:
    case platform::PathKind::kFolder:
      break;
    case platform::PathKind::kThroughFile:
      return UsageError(&command, folder + ": " + refusal::kThroughFile);
    case platform::PathKind::kRegular:
    case platform::PathKind::kStream:
    case platform::PathKind::kOther:
      return UsageError(&command, folder + ": " + refusal::kIsNotFolder);
  }
  if (!TakeKey(arguments)) return kSomeFailed;
  return RunOverFiles(action, arguments);
}

int Verify(const Command& command, const Arguments& given) {
  Arguments arguments = given;
  if (arguments.paths.empty()) return UsageError(&command, "verify takes one or more paths");
  const bool standardInput = NamesStandardInput(arguments);
  if (standardInput && arguments.paths.size() > 1) {
    return UsageError(&command, "- (standard input) is verify's one PATH when given");
  }
  if (KeyAndSourceOnStandardInput(arguments)) return UsageError(&command, kOneStandardInput);
  std::string problem;
  if (!TakePatternFiles(&arguments, &problem)) return UsageError(&command, problem);
  if (const auto& against = arguments.run.against) {
    if (standardInput) {
      return UsageError(&command, "--against compares files and folders, not standard input");
    }
    // Told once, before any file is read, rather than as every file's.
    const platform::PathKind kind = platform::KindOfPath(*against);
    if (kind != platform::PathKind::kFolder) {
      return UsageError(
          &command,
          "--against " + Shown(*against) + ": " +
              (kind == platform::PathKind::kMissing ? "no such folder" : refusal::kIsNotFolder));
    }
  }
  if (!TakeKey(arguments)) return kSomeFailed;
  if (standardInput) return VerifyStandardInput(arguments);
  return RunOverFiles(Action::kVerify, arguments);
}

int Keygen(const Command& command, const Arguments& arguments) {
  if (arguments.paths.size() != 1) return UsageError(&command, "keygen takes one FILE");
  const std::string& path = arguments.paths[0];
  std::string checkValue;
  const std::string problem = MakeKeyFile(path, arguments.quiet ? nullptr : &checkValue);
  if (!problem.empty()) {
    Say(problem);
    return kSomeFailed;
  }
  if (arguments.quiet) return kSuccess;
  const std::string check = checkValue.empty() ? "" : "; its check value is " + checkValue;
  if (path != "-") {
    Say("wrote a new key to " + Shown(path) + " (" + platform::NewKeyFileWords() + ")" + check);
  } else if (!checkValue.empty()) {
    Say("the new key's check value is " + checkValue);
  }
  return kSuccess;
}

int Fingerprint(const Command& command, const Arguments& arguments) {
  if (!arguments.paths.empty()) return UsageError(&command, "fingerprint takes no paths");
  if (!TakeKey(arguments)) return kSomeFailed;
  const std::string check = KeyCheckValue();
  if (check.empty()) {
    Say("the library could not encipher with the key");
    return kSomeFailed;
  }
  Print("%s\n", check.c_str());
  return kSuccess;
}

int Help(const Command& command, const Arguments& arguments) {
  if (arguments.paths.size() > 1) return UsageError(&command, "help takes one COMMAND");
  if (arguments.paths.empty()) {
    PrintOverallHelp();
    return kSuccess;
  }
  const Command* asked = Find(arguments.paths[0]);
  if (asked == nullptr) return UsageError(nullptr, UnknownCommand(arguments.paths[0]));
  PrintHelp(*asked);
  return kSuccess;
}

const std::vector<Command>& Commands() {
  using enum Option;
  // What seal and open both take.
  const std::vector<Taken> kWriteOptions = {
      {kOut},         {kForce},       {kSkipExisting}, {kUpdate}, {kDelete},  {kDryRun},
      {kFollowLinks}, {kPreserve},    {kJobs},         {kQuiet},  {kVerbose}, {kNoProgress},
      {kExclude},     {kExcludeFrom}, {kKeyFile},      {kJson},   {kHelp}};
  // Seal's, which alone may be asked to seal a sealed file again.
  std::vector<Taken> sealOptions = kWriteOptions;
  sealOptions.insert(sealOptions.end() - 2, {kAllowSealed});
  static const std::vector<Command> commands = {
      {"seal",
       {"[OPTION]... SOURCE DESTINATION", "[OPTION]... --out FOLDER PATH..."},
       "seal files under the key",
       {SealHelp(), WriteHelp()},
       sealOptions,
       "encryption seal levels.dat levels.sealed\n"
       "         encryption seal --out sealed/ assets/\n"
       "         make-levels | encryption seal - levels.sealed\n",
       true,
       SealOrOpen},
      {"open",
       {"[OPTION]... SOURCE DESTINATION", "[OPTION]... --out FOLDER PATH..."},
       "open sealed files under the key",
       {kOpenHelp, WriteHelp()},
       kWriteOptions,
       "encryption open levels.sealed levels.dat\n"
       "         encryption open --out opened/ sealed/assets/\n"
       "         encryption open levels.sealed - | less\n",
       true,
       SealOrOpen},
      {"verify",
       {"[OPTION]... PATH..."},
       "tell whether files open under the key, and to how many bytes",
       {VerifyHelp()},
       {{kFollowLinks},
        {kJobs},
        {kQuiet},
        {kNoProgress},
        {kExclude},
        {kExcludeFrom},
        {kAgainst},
        {kKeyFile},
        {kJson},
        {kHelp}},
       "encryption verify levels.sealed sealed/\n",
       true,
       Verify},
      {"keygen",
       {"[OPTION]... FILE"},
       "write a new random key",
       {kKeygenHelp},
       {{kQuiet, "tell nothing when the key is written"}, {kHelp}},
       "encryption keygen app.key && export ENCRYPTION_KEY_FILE=$PWD/app.key\n",
       false,
       Keygen},
      {"fingerprint",
       {"[--key-file FILE]"},
       "print the key's check value, which tells keys apart",
       {kFingerprintHelp},
       {{kKeyFile}, {kHelp}},
       "encryption fingerprint --key-file app.key\n",
       true,
       Fingerprint},
      {"help",
       {"[COMMAND]"},
       "show how to use the command, or one of its commands",
       {kHelpHelp},
       {{kHelp}},
       nullptr,
       false,
       Help},
  };
  return commands;
}

int Run(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) return UsageError(nullptr, "no command");
  std::string error;
  if (words[0].size() > 1 && words[0][0] == '-') {
    // Before any command, only what the command as a whole takes.
    const Option top[] = {Option::kHelp, Option::kVersion};
    const std::optional<Arguments> arguments = ParseArguments(words, top, &error);
    if (!arguments) return UsageError(nullptr, error);
    if (!arguments->paths.empty()) return UsageError(nullptr, "options go after the command");
    if (arguments->version) {
      Print("encryption %s\n", ENCRYPTION_VERSION);
    } else {
      PrintOverallHelp();
    }
    return kSuccess;
  }
  // A key typed on the command line by mistake shows in the list of
  // processes, and would be echoed back by the messages about it: refused
  // before anything else, and not shown; keygen's FILE too, which would be
  // echoed in the line that tells where the new key went. The key file's
  // name is told of by the key's own messages.
  for (size_t i = 0; i < words.size(); ++i) {
    constexpr std::string_view kJoined = "--key-file=";
    const bool joined = words[i].starts_with(kJoined);
    const bool keyFileName = joined || (i > 0 && words[i - 1] == "--key-file");
    const std::string value = joined ? words[i].substr(kJoined.size()) : words[i];
    if (!LooksLikeKey(value.c_str()) || platform::NameExists(value)) continue;
    if (keyFileName) {
      Say("--key-file was given what looks like a key, not a path, and is not shown (no file "
          "of that name exists); put the key in a file and name the file there");
    } else {
      Say("an argument holds what looks like a key and names no file; it is not shown. The "
          "key is read from --key-file FILE or the environment, never from the command line");
    }
    return kUsage;
  }
  const Command* command = Find(words[0]);
  if (command == nullptr) return UsageError(nullptr, UnknownCommand(words[0]));
  words.erase(words.begin());
  std::vector<Option> taken;
  for (const Taken& option : command->options) taken.push_back(option.option);
  const std::optional<Arguments> arguments = ParseArguments(words, taken, &error);
  if (!arguments) return UsageError(command, error);
  if (arguments->help) {
    PrintHelp(*command);
    return kSuccess;
  }
  return command->handler(*command, *arguments);
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  // Before anything is written: a lost report or a file too large for the
  // limit is then a failure told, not the end of the process.
  platform::IgnoreWriteSignals();
  platform::KeepStandardStreamsOpen();
  // A file that memory fails for is refused; memory that fails even that
  // refusal ends the run at once, told, as a kill would end it.
  platform::EndOnOutOfMemory(kSomeFailed,
                             "encryption: out of memory: stopped at once; the files not yet "
                             "written are not written\n");
  return FinishOutput(Run(argc, argv));
}
