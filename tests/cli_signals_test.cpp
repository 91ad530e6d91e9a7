// The encryption command stopped by a signal in the SOURCE DESTINATION form,
// the signal raised at a chosen call by the fault-injection library
// preloaded into it (after a sanitizer's runtime, in a sanitizer build), so
// that it comes mid-run on every run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/command_under_test.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

struct CommandRun {
  int status;       // the exit status, or 128 + the signal that ended it
  std::string err;  // standard output and standard error
};

class CliSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_POSIX_COMMAND("signals by number, raised by a preloaded library (LD_PRELOAD)");
#ifdef ENCRYPTION_FAULT_NO_PRELOAD
    GTEST_SKIP() << "the sanitizer's runtime, which must be preloaded first, was not found";
#endif
  }

  std::string Path(const std::string& name) const {
    return (temp_.path() / name).string();
  }

  // Runs the command with |arguments|, the library preloaded with |rules|
  // (none: not preloaded).
  CommandRun Command(const std::vector<std::string>& arguments, const std::string& rules) {
    const std::string errPath = (errFolder_.path() / "err").string();
    const pid_t child = fork();
    if (child == 0) {
      alarm(20);
      if (!rules.empty()) {
        setenv("LD_PRELOAD", ENCRYPTION_FAULT_PRELOAD, 1);
        setenv("ENCRYPTION_FAULT", rules.c_str(), 1);
      }
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      dup2(err, 1);
      dup2(err, 2);
      std::vector<char*> argv = {const_cast<char*>("encryption")};
      for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(ENCRYPTION_COMMAND_PATH, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(errPath, std::ios::binary);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            std::string(std::istreambuf_iterator<char>(in), {})};
  }

  std::vector<std::string> Names(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_.path() / folder)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder temp_;
  TempFolder errFolder_;  // what the command tells, out of the folders it works in
};

// SIGINT or SIGTERM raised as the source is read, as the result is synced,
// or as it is named, into a new destination or over an old one: the file in
// hand is finished (the destination holds the whole result), the summary
// tells it, the exit status is 128 + the signal's number, as in a run with
// --out, and no temporary is left beside the destination.
TEST_F(CliSignalsTest, StopSignalFinishesTheOneFileAndEndsWith128PlusItsNumber) {
  const Bytes plain(3000, 'p');
  WriteBytes(Path("plain"), plain);
  ASSERT_EQ(Command({"seal", Path("plain"), Path("sealed")}, "").status, 0);
  const Bytes old = {'o', 'l', 'd'};

  const struct {
    int signal;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
  const struct {
    const char* rule;  // where the signal is raised
    const char* name;
  } points[] = {{"call=read,path=SOURCE", "reading the source"},
                {"call=fsync", "syncing the result"},
                {"NAMING", "naming the result"}};
  for (const bool seal : {true, false}) {
    const std::string source = seal ? "plain" : "sealed";
    for (const auto& signal : signals) {
      for (const auto& point : points) {
        for (const bool replacing : {false, true}) {
          SCOPED_TRACE(std::string(seal ? "seal, " : "open, ") + signal.name + " " + point.name +
                       (replacing ? ", over an old destination" : ", into a new one"));
          fs::remove(Path("out"));
          if (replacing) WriteBytes(Path("out"), old);
          std::string rule = point.rule;
          if (const size_t at = rule.find("SOURCE"); at != std::string::npos) {
            rule.replace(at, 6, source);
          }
          // A new destination is made by a link to the result, an old one
          // replaced by a rename.
          if (rule == "NAMING")
            rule = replacing ? "call=renameat,path=out" : "call=linkat,path=out";
          std::vector<std::string> arguments = {seal ? "seal" : "open"};
          if (replacing) arguments.push_back("--force");
          arguments.push_back(Path(source));
          arguments.push_back(Path("out"));
          const CommandRun run =
              Command(arguments, rule + ",signal=" + std::to_string(signal.signal));
          EXPECT_EQ(run.status, 128 + signal.signal) << run.err;
          EXPECT_NE(run.err.find(std::string("encryption: interrupted by ") + signal.name +
                                 (seal ? ": sealed 1 file" : ": opened 1 file") + ", refused 0"),
                    std::string::npos)
              << run.err;
          EXPECT_EQ(Names(), (std::vector<std::string>{"out", "plain", "sealed"}));
          if (seal) {
            ASSERT_EQ(Command({"open", "--force", Path("out"), Path("check")}, "").status, 0);
            EXPECT_EQ(ReadBytes(Path("check")), plain);
            fs::remove(Path("check"));
          } else {
            EXPECT_EQ(ReadBytes(Path("out")), plain);
          }
        }
      }
    }
  }
}

// A run killed as it names a result over an old one leaves its temporary
// beside it; a walk over that folder, sealing it or verifying it, takes
// the temporary for no source: it seals and checks only the results, and
// tells the temporary as skipped, as it may as well be a file of the user's.
TEST_F(CliSignalsTest, WalksSkipAKilledRunsTemporaryAndTellIt) {
  WriteBytes(Path("src/a"), Bytes(100, 'a'));
  WriteBytes(Path("src/b"), Bytes(200, 'b'));
  ASSERT_EQ(Command({"seal", "--out", Path("out"), Path("src")}, "").status, 0);
  ASSERT_EQ(Command({"seal", "--force", "--out", Path("out"), Path("src")},
                    "call=renameat,path=a,signal=9")
                .status,
            128 + SIGKILL);
  std::vector<std::string> names = Names("out/src");
  ASSERT_EQ(names.size(), 3u);
  ASSERT_EQ(names[1], "a");
  ASSERT_EQ(names[2], "b");
  const std::string leftover = names[0];
  ASSERT_EQ(leftover.rfind(".encryption-", 0), 0u) << leftover;

  const CommandRun sealed =
      Command({"seal", "--allow-sealed", "--out", Path("again"), Path("out")}, "");
  EXPECT_EQ(sealed.status, 0) << sealed.err;
  const std::string told =
      "skipped " + Path("out/src/" + leftover) + ": named like the command's temporary files\n";
  EXPECT_NE(sealed.err.find("sealed 2 files"), std::string::npos) << sealed.err;
  EXPECT_NE(sealed.err.find(", skipped 1, refused 0"), std::string::npos) << sealed.err;
  EXPECT_NE(sealed.err.find(told), std::string::npos) << sealed.err;
  EXPECT_EQ(Names("again/out/src"), (std::vector<std::string>{"a", "b"}));

  const CommandRun verified = Command({"verify", Path("out")}, "");
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_NE(verified.err.find("2 of 2 files open under this key, skipped 1\n"), std::string::npos)
      << verified.err;
  EXPECT_NE(verified.err.find(told), std::string::npos) << verified.err;
  // Told as skipped alone, never checked.
  EXPECT_EQ(verified.err.find(leftover), verified.err.rfind(leftover)) << verified.err;

  // A run writing where it lies leaves it there, untold: on this system a
  // leftover cannot be told from the temporary of a run writing this moment.
  const CommandRun resealed = Command({"seal", "--force", "--out", Path("out"), Path("src")}, "");
  EXPECT_EQ(resealed.status, 0) << resealed.err;
  EXPECT_EQ(resealed.err.find("removed"), std::string::npos) << resealed.err;
  EXPECT_EQ(Names("out/src"), names);
}

}  // namespace
