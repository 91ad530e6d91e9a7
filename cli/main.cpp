// encryption: seal, open and verify files with the Encryption library, and
// make keys for it.

#include <stdio.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/folder_run.h"
#include "cli/key.h"
#include "cli/operations.h"
#include "cli/text.h"
#include "cli/walk.h"
#include "platform/posix/process.h"

namespace {

// Exit codes; a run stopped by a signal ends with 128 + its number.
constexpr int kSuccess = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsage = 2;

constexpr char kUsageText[] =
    "usage: encryption seal [--force] SOURCE DESTINATION\n"
    "       encryption seal [--force] [--follow-links] --out FOLDER PATH...\n"
    "       encryption open [--force] SOURCE DESTINATION\n"
    "       encryption open [--force] [--follow-links] --out FOLDER PATH...\n"
    "       encryption verify [--follow-links] PATH...\n"
    "       encryption keygen FILE\n"
    "       encryption --help | --version\n";

constexpr char kKeyHelp[] =
    "The key is read from the environment: ENCRYPTION_KEY holds it as 32 hexadecimal digits,\n"
    "or ENCRYPTION_KEY_FILE names a file that holds those digits (white space around them is\n"
    "allowed). Set exactly one. The command never shows the key.\n";

// What seal and open share: the fence, the walk, a signal, the options.
constexpr char kWriteHelp[] =
    "An existing DESTINATION, a link included, is kept without --force; with it, a link is\n"
    "followed and the file it leads to replaced. With --out, nothing is written outside\n"
    "FOLDER: no link inside it is followed, and a link or a file where a folder is needed,\n"
    "or a destination that is a link, is refused. A link found in a folder walked is\n"
    "refused (--follow-links takes the file it leads to); a link to a folder is never\n"
    "walked, nor a folder more than 128 levels deep. Paths named on the command line,\n"
    "FOLDER among them, are followed.\n"
    "On SIGINT, SIGTERM or SIGHUP the file in hand is finished, the run stops and tells what\n"
    "it did, and the exit status is 128 + the signal's number.\n"
    "\n"
    "  --out FOLDER    write the results under FOLDER\n"
    "  --force         replace destinations that exist\n"
    "  --follow-links  take the files that links in the folders walked lead to, as files of\n"
    "                  the links' names (links to folders are still not walked)\n";

constexpr char kSealHelp[] =
    "usage: encryption seal [--force] SOURCE DESTINATION\n"
    "       encryption seal [--force] [--follow-links] --out FOLDER PATH...\n"
    "\n"
    "Seals SOURCE into DESTINATION under the configured key. With --out, seals every PATH,\n"
    "and every file in the folders among them, into FOLDER: a file to FOLDER/NAME, a file in\n"
    "a folder to FOLDER/FOLDER-NAME/PATH-INSIDE, creating folders as needed.\n"
    "A source may hold at most 10,207 bytes: the programs that open sealed files take no\n"
    "larger one.\n";

constexpr char kSealExample[] =
    "example: encryption seal levels.dat levels.sealed\n"
    "         encryption seal --out sealed/ assets/\n";

constexpr char kOpenHelp[] =
    "usage: encryption open [--force] SOURCE DESTINATION\n"
    "       encryption open [--force] [--follow-links] --out FOLDER PATH...\n"
    "\n"
    "Opens the sealed file SOURCE into DESTINATION under the configured key. With --out,\n"
    "opens every PATH, and every file in the folders among them, into FOLDER, as seal does.\n"
    "A file that is not a sealed file for the key, or is damaged, is refused and nothing\n"
    "is written for it.\n";

constexpr char kOpenExample[] =
    "example: encryption open levels.sealed levels.dat\n"
    "         encryption open --out opened/ sealed/assets/\n";

constexpr char kVerifyHelp[] =
    "usage: encryption verify [--follow-links] PATH...\n"
    "\n"
    "Tells for each file, and for every file in the folders among the PATHs, whether it\n"
    "opens under the configured key and to how many bytes. Writes nothing. A link found in\n"
    "a folder walked is refused, a link to a folder never walked, nor a folder more than\n"
    "128 levels deep.\n"
    "\n"
    "  --follow-links  check the files that links in the folders walked lead to\n"
    "\n"
    "example: encryption verify levels.sealed sealed/\n";

constexpr char kKeygenHelp[] =
    "usage: encryption keygen FILE\n"
    "\n"
    "Writes a new random key to FILE, as 32 hexadecimal digits and a newline, readable by\n"
    "its owner only (mode 0600). FILE must not exist: a key is never overwritten.\n"
    "\n"
    "example: encryption keygen app.key && export ENCRYPTION_KEY_FILE=$PWD/app.key\n";

// A message on standard error; every name in it already Shown().
void Say(const std::string& message) {
  fprintf(stderr, "encryption: %s\n", message.c_str());
}

int UsageError(const std::string& message) {
  Say(message);
  fputs(kUsageText, stderr);
  return kUsage;
}

struct Arguments {
  bool help = false;
  bool force = false;
  bool followLinks = false;
  std::optional<std::string> out;
  std::vector<std::string> paths;
};

// Options may stand anywhere; "--" ends them.
std::optional<Arguments> Parse(int argc, char** argv, bool takesFiles, bool walks,
                               std::string* error) {
  Arguments arguments;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      arguments.paths.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "-h") {
      arguments.help = true;
    } else if (takesFiles && word == "--force") {
      arguments.force = true;
    } else if (walks && word == "--follow-links") {
      arguments.followLinks = true;
    } else if (takesFiles && (word == "--out" || word.rfind("--out=", 0) == 0)) {
      if (word == "--out" && i + 1 == argc) {
        *error = "--out needs a folder";
        return std::nullopt;
      }
      arguments.out = word == "--out" ? argv[++i] : word.substr(6);
      if (arguments.out->empty()) {
        *error = "--out needs a folder";
        return std::nullopt;
      }
    } else {
      *error = "unknown option " + Shown(word);
      return std::nullopt;
    }
  }
  return arguments;
}

std::string Files(size_t n) {
  return Grouped(n) + (n == 1 ? " file" : " files");
}

int SealOrOpen(bool seal, const Arguments& arguments) {
  if (!arguments.out && arguments.paths.size() != 2) {
    return UsageError(std::string(seal ? "seal" : "open") +
                      " takes SOURCE and DESTINATION, or --out FOLDER and paths");
  }
  if (arguments.out && arguments.paths.empty()) return UsageError("no paths to work on");
  if (!LibraryHasKey()) {
    Say(ExplainMissingKey());
    return kSomeFailed;
  }
  const Action action = seal ? Action::kSeal : Action::kOpen;
  const char* verb = seal ? "sealed" : "opened";
  if (!arguments.out) {
    const Outcome outcome =
        TransformFile(action, arguments.paths[0], arguments.paths[1], arguments.force);
    if (!outcome.done) Say(outcome.message);
    if (const int signal = platform::StopSignal()) {
      Say(std::string("interrupted by ") + platform::SignalName(signal) + ": " + verb + " " +
          Files(outcome.done ? 1 : 0) + ", refused " + (outcome.done ? "0" : "1"));
      return 128 + signal;
    }
    return outcome.done ? kSuccess : kSomeFailed;
  }

  // Until the front's own report replaces it: the refusals as they come.
  struct Lines : RunReport {
    bool verify = false;
    void Found(size_t, bool) override {}
    void Done(const std::string& source, uintmax_t bytes) override {
      if (verify) Print("%s: opens to %s bytes\n", source.c_str(), Grouped(bytes).c_str());
    }
    void Skipped(const std::string&) override {}
    void Refused(const std::string& message, Refusal) override {
      fflush(stdout);
      Say(verify ? message : "refused " + message);
    }
  } report;
  RunOptions options;
  options.force = arguments.force;
  options.followLinks = arguments.followLinks;
  const FolderRunResult run = RunFolders(action, arguments.paths, arguments.out, options, &report);
  if (!run.fatal.empty()) {
    Say(run.fatal);
    return kSomeFailed;
  }
  const std::string summary = std::string(verb) + " " + Files(run.done) + " (" +
                              Grouped(run.bytes) + " bytes), refused " + Grouped(run.refused);
  if (const int signal = platform::StopSignal()) {
    const size_t left = run.found - run.done - run.refused - run.skipped;
    Say(std::string("interrupted by ") + platform::SignalName(signal) +
        (run.walkStopped ? " while finding the files: " : ": ") + summary + ", " + Grouped(left) +
        (run.walkStopped ? " found and" : "") + " not done");
    return 128 + signal;
  }
  Say(summary);
  return run.refused == 0 ? kSuccess : kSomeFailed;
}

int Verify(const Arguments& arguments) {
  if (arguments.paths.empty()) return UsageError("verify takes one or more paths");
  if (!LibraryHasKey()) {
    Say(ExplainMissingKey());
    return kSomeFailed;
  }
  struct Lines : RunReport {
    void Found(size_t, bool) override {}
    void Done(const std::string& source, uintmax_t bytes) override {
      Print("%s: opens to %s bytes\n", source.c_str(), Grouped(bytes).c_str());
    }
    void Skipped(const std::string&) override {}
    void Refused(const std::string& message, Refusal) override {
      fflush(stdout);  // keep the two streams in order on a terminal
      Say(message);
    }
  } report;
  RunOptions options;
  options.followLinks = arguments.followLinks;
  const FolderRunResult run =
      RunFolders(Action::kVerify, arguments.paths, std::nullopt, options, &report);
  const size_t good = run.done, bad = run.refused;
  if (const int signal = platform::StopSignal()) {
    fflush(stdout);
    Say(std::string("interrupted by ") + platform::SignalName(signal) + ": " + Grouped(good) +
        " of " + Files(good + bad) + " checked open under this key, " +
        Grouped(run.found - good - bad) + " not checked");
    return 128 + signal;
  }
  if (good + bad > 1) {
    Print("%s of %s open under this key\n", Grouped(good).c_str(), Files(good + bad).c_str());
  }
  return bad == 0 ? kSuccess : kSomeFailed;
}

int Keygen(const Arguments& arguments) {
  if (arguments.paths.size() != 1) return UsageError("keygen takes one FILE");
  const std::string problem = MakeKeyFile(arguments.paths[0]);
  if (!problem.empty()) {
    Say(problem);
    return kSomeFailed;
  }
  Say("wrote a new key to " + Shown(arguments.paths[0]) + " (mode 0600)");
  return kSuccess;
}

int Run(int argc, char** argv) {
  if (argc < 2) return UsageError("no command");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    Print("%s\n%s", kUsageText, kKeyHelp);
    return kSuccess;
  }
  if (command == "--version") {
    Print("encryption %s\n", ENCRYPTION_VERSION);
    return kSuccess;
  }
  const bool takesFiles = command == "seal" || command == "open";
  const bool walks = takesFiles || command == "verify";
  if (!walks && command != "keygen") return UsageError("unknown command " + Shown(command));
  std::string error;
  const std::optional<Arguments> arguments = Parse(argc, argv, takesFiles, walks, &error);
  if (!arguments) return UsageError(error);
  if (arguments->help) {
    if (takesFiles) {
      const bool seal = command == "seal";
      Print("%s%s\n%s", seal ? kSealHelp : kOpenHelp, kWriteHelp,
            seal ? kSealExample : kOpenExample);
    } else {
      Print("%s", command == "verify" ? kVerifyHelp : kKeygenHelp);
    }
    if (command != "keygen") Print("\n%s", kKeyHelp);
    return kSuccess;
  }
  if (command == "keygen") return Keygen(*arguments);
  // A signal now stops the run between two files, never inside one.
  platform::CatchStopSignals();
  if (takesFiles) return SealOrOpen(command == "seal", *arguments);
  return Verify(*arguments);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is written: a lost report or a file too large for the
  // limit is then a failure told, not the end of the process.
  platform::IgnoreWriteSignals();
  platform::KeepStandardStreamsOpen();
  return FinishOutput(Run(argc, argv));
}
