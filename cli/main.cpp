// encryption: seal, open and verify files with the Encryption library, and
// make keys for it.

#include <stdio.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/key.h"
#include "cli/operations.h"
#include "cli/paths.h"
#include "cli/text.h"

namespace fs = std::filesystem;

namespace {

// Exit codes.
constexpr int kSuccess = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsage = 2;

constexpr char kUsageText[] =
    "usage: encryption seal [--force] SOURCE DESTINATION\n"
    "       encryption seal [--force] --out FOLDER PATH...\n"
    "       encryption open [--force] SOURCE DESTINATION\n"
    "       encryption open [--force] --out FOLDER PATH...\n"
    "       encryption verify PATH...\n"
    "       encryption keygen FILE\n"
    "       encryption --help | --version\n";

constexpr char kKeyHelp[] =
    "The key is read from the environment: ENCRYPTION_KEY holds it as 32 hexadecimal digits,\n"
    "or ENCRYPTION_KEY_FILE names a file that holds those digits (white space around them is\n"
    "allowed). Set exactly one. The tool never shows the key.\n";

constexpr char kSealHelp[] =
    "usage: encryption seal [--force] SOURCE DESTINATION\n"
    "       encryption seal [--force] --out FOLDER PATH...\n"
    "\n"
    "Seals SOURCE into DESTINATION under the configured key. With --out, seals every PATH,\n"
    "and every file in the folders among them, into FOLDER: a file to FOLDER/NAME, a file in\n"
    "a folder to FOLDER/FOLDER-NAME/PATH-INSIDE, creating folders as needed.\n"
    "A source may hold at most 10,207 bytes: the programs that open sealed files take no\n"
    "larger one.\n"
    "\n"
    "  --out FOLDER  write the results under FOLDER\n"
    "  --force       replace destinations that exist\n"
    "\n"
    "example: encryption seal levels.dat levels.sealed\n"
    "         encryption seal --out sealed/ assets/\n";

constexpr char kOpenHelp[] =
    "usage: encryption open [--force] SOURCE DESTINATION\n"
    "       encryption open [--force] --out FOLDER PATH...\n"
    "\n"
    "Opens the sealed file SOURCE into DESTINATION under the configured key. With --out,\n"
    "opens every PATH, and every file in the folders among them, into FOLDER, as seal does.\n"
    "A file that is not a sealed file for the key, or is damaged, is refused and nothing\n"
    "is written for it.\n"
    "\n"
    "  --out FOLDER  write the results under FOLDER\n"
    "  --force       replace destinations that exist\n"
    "\n"
    "example: encryption open levels.sealed levels.dat\n"
    "         encryption open --out opened/ sealed/assets/\n";

constexpr char kVerifyHelp[] =
    "usage: encryption verify PATH...\n"
    "\n"
    "Tells for each file, and for every file in the folders among the PATHs, whether it\n"
    "opens under the configured key and to how many bytes. Writes nothing.\n"
    "\n"
    "example: encryption verify levels.sealed sealed/\n";

constexpr char kKeygenHelp[] =
    "usage: encryption keygen FILE\n"
    "\n"
    "Writes a new random key to FILE, as 32 hexadecimal digits and a newline, readable by\n"
    "its owner only (mode 0600). FILE must not exist: a key is never overwritten.\n"
    "\n"
    "example: encryption keygen app.key && export ENCRYPTION_KEY_FILE=$PWD/app.key\n";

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
  std::optional<std::string> out;
  std::vector<std::string> paths;
};

// Options may stand anywhere; "--" ends them.
std::optional<Arguments> Parse(int argc, char** argv, bool takesFiles, std::string* error) {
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
      *error = "unknown option " + word;
      return std::nullopt;
    }
  }
  return arguments;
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
  const auto run = seal ? SealOne : OpenOne;
  if (!arguments.out) {
    const Outcome outcome = run(arguments.paths[0], arguments.paths[1], {arguments.force, false});
    if (!outcome.done) Say(outcome.message);
    return outcome.done ? kSuccess : kSomeFailed;
  }

  const fs::path out = *arguments.out;
  const std::vector<Job> jobs = CollectJobs(arguments.paths, out);
  Progress progress(seal ? "sealing" : "opening", jobs.size());
  size_t done = 0, refused = 0;
  uintmax_t bytes = 0;
  for (const Job& job : jobs) {
    const Outcome outcome = job.problem.empty()
                                ? run(job.source, job.destination, {arguments.force, true})
                                : Outcome{false, job.source.string() + ": " + job.problem, 0};
    if (outcome.done) {
      ++done;
      bytes += outcome.bytes;
    } else {
      ++refused;
      progress.Clear();
      Say("refused " + outcome.message);
    }
    progress.Step();
  }
  progress.Clear();
  fprintf(stderr, "encryption: %s %s file%s (%s bytes), refused %s\n", seal ? "sealed" : "opened",
          Grouped(done).c_str(), done == 1 ? "" : "s", Grouped(bytes).c_str(),
          Grouped(refused).c_str());
  return refused == 0 ? kSuccess : kSomeFailed;
}

int Verify(const Arguments& arguments) {
  if (arguments.paths.empty()) return UsageError("verify takes one or more paths");
  if (!LibraryHasKey()) {
    Say(ExplainMissingKey());
    return kSomeFailed;
  }
  size_t good = 0, bad = 0;
  for (const Job& job : CollectJobs(arguments.paths, {})) {
    const Outcome outcome = job.problem.empty()
                                ? VerifyOne(job.source)
                                : Outcome{false, job.source.string() + ": " + job.problem, 0};
    if (outcome.done) {
      ++good;
      printf("%s: opens to %s bytes\n", job.source.c_str(), Grouped(outcome.bytes).c_str());
    } else {
      ++bad;
      fflush(stdout);  // keep the two streams in order on a terminal
      Say(outcome.message);
    }
  }
  if (good + bad > 1) {
    printf("%s of %s files open under this key\n", Grouped(good).c_str(),
           Grouped(good + bad).c_str());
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
  fprintf(stderr, "encryption: wrote a new key to %s (mode 0600)\n", arguments.paths[0].c_str());
  return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("no command");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    printf("%s\n%s", kUsageText, kKeyHelp);
    return kSuccess;
  }
  if (command == "--version") {
    printf("encryption %s\n", ENCRYPTION_VERSION);
    return kSuccess;
  }
  const bool takesFiles = command == "seal" || command == "open";
  if (!takesFiles && command != "verify" && command != "keygen") {
    return UsageError("unknown command " + command);
  }
  std::string error;
  const std::optional<Arguments> arguments = Parse(argc, argv, takesFiles, &error);
  if (!arguments) return UsageError(error);
  if (arguments->help) {
    const char* help = command == "seal"     ? kSealHelp
                       : command == "open"   ? kOpenHelp
                       : command == "verify" ? kVerifyHelp
                                             : kKeygenHelp;
    printf("%s", help);
    if (command != "keygen") printf("\n%s", kKeyHelp);
    return kSuccess;
  }
  if (command == "seal" || command == "open") return SealOrOpen(command == "seal", *arguments);
  if (command == "verify") return Verify(*arguments);
  return Keygen(*arguments);
}
