// Runs over folders (seal and open with --out, and verify) when a system
// call fails or a source is swapped at a chosen moment: the fault-injection
// library (tests/fault/fault.h) preloaded into the command with its rules,
// or armed in this process for the batches of written files, so that each
// fault comes at the same point of the run every time.

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>

#include "cli/descriptor_budget.h"
#include "cli/job_queue.h"
#include "cli/ordered_report.h"
#include "cli/sync_batches.h"
#include "cli_fixture.h"
#include "fault.h"
#include "json_lines.h"

namespace {

using namespace cli_testing;

// The descriptor limit under which a run of one worker writes its results in
// batches of |batch| files, taking its files one at a time: so that a few
// files make several batches, each syncfs of the run in turn.
int LimitForBatches(size_t batch) {
  for (size_t limit = kOthersDescriptors; limit < 100000; ++limit) {
    const DescriptorShares shares = ShareDescriptors(limit, 1);
    if (shares.batch == batch && shares.chunk == 1 && shares.workers == 1) {
      return static_cast<int>(limit);
    }
  }
  ADD_FAILURE() << "no limit gives batches of " << batch;
  return 0;
}

bool HasTemporary(const std::set<std::string>& names) {
  for (const std::string& name : names) {
    if (name.find(".encryption-") != std::string::npos) return true;
  }
  return false;
}

// "refused PATH: cannot be written: WHY", as a seal or an open tells it.
std::string CannotBeWritten(const std::string& path, int error) {
  return "encryption: refused " + path + ": " + refusal::kCannotBeWritten + strerror(error) + "\n";
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CliFolderFaultsTest : public CliTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_POSIX_COMMAND("fault injection by a preloaded library (LD_PRELOAD)");
#ifdef ENCRYPTION_FAULT_NO_PRELOAD
    GTEST_SKIP() << "the sanitizer's runtime, which must be preloaded first, was not found";
#endif
  }

  // Runs the command with the fault library preloaded with |faults| (none:
  // not preloaded), under the descriptor limit |limit| when given.
  CommandRun Run(const std::vector<std::string>& args, const std::string& faults,
                 std::optional<int> limit = std::nullopt) {
    CommandSetup setup;
    setup.faults = faults;
    setup.openFileLimit = limit;
    return Finish(Start(args, setup));
  }

  // src/f000 to src/f|n-1|, small files of different sizes; and their
  // sealed forms in ref/src, from a run without faults.
  void MakeSources(int n) {
    for (int i = 0; i < n; ++i) {
      WriteBytes(Path("src/" + Numbered(i)), RandomBytes(rng_, static_cast<size_t>(10 + 37 * i)));
    }
    ASSERT_EQ(Run({"seal", "--out", "ref", "src"}, "").status, 0);
  }
};

constexpr int kFiles = 6;  // three batches of two

// A batch whose sync fails, the first or a later one: its files are refused
// with the error, none of them named, an old destination (--force) keeps its
// old bytes, and no temporary is left; the other batches are named.
TEST_F(CliFolderFaultsTest, ABatchWhoseSyncFailsIsRefusedFileByFile) {
  MakeSources(kFiles);
  const int limit = LimitForBatches(2);
  const Bytes old = {'o', 'l', 'd'};
  const struct {
    int batch;  // which batch's sync fails, from 1
    int error;
    bool force;
  } cases[] = {
      {1, EIO, false}, {2, ENOSPC, false}, {3, EIO, false}, {1, EIO, true}, {2, EROFS, true},
  };
  for (const bool seal : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(seal ? "seal" : "open") + ", batch " + std::to_string(c.batch) +
                   (c.force ? ", over old destinations" : ""));
      fs::remove_all(Path("out"));
      if (c.force) {
        for (int i = 0; i < kFiles; ++i) WriteBytes(Path("out/src/" + Numbered(i)), old);
      }
      std::vector<std::string> args = {seal ? "seal" : "open", "-j", "1", "--out", "out"};
      if (c.force) args.push_back("--force");
      args.push_back(seal ? "src" : "ref/src");
      const CommandRun run = Run(
          args, "call=syncfs,nth=" + std::to_string(c.batch) + ",errno=" + std::to_string(c.error),
          limit);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(Holds(run.err, std::string(seal ? "sealed" : "opened") + " 4 files")) << run.err;
      EXPECT_TRUE(Holds(run.err, ", refused 2\n")) << run.err;
      for (int i = 0; i < kFiles; ++i) {
        const std::string name = "src/" + Numbered(i);
        const bool refused = i / 2 + 1 == c.batch;
        EXPECT_EQ(Holds(run.err, CannotBeWritten("out/" + name, c.error)), refused) << name << "\n"
                                                                                    << run.err;
        const fs::path result = Path("out/" + name);
        if (refused) {
          if (c.force) {
            EXPECT_EQ(ReadBytes(result), old) << name;
          } else {
            EXPECT_FALSE(fs::exists(result)) << name;
          }
        } else {
          EXPECT_EQ(ReadBytes(result), ReadBytes(Path(seal ? "ref/" + name : name))) << name;
        }
      }
      EXPECT_FALSE(HasTemporary(Everything("out")));
    }
  }
}

// With --json, a run whose last sync failed ends its lines with a summary
// that says why, and the exit status 1, after an object for each file.
TEST_F(CliFolderFaultsTest, TheJsonSummaryTellsWhyTheRunFailed) {
  MakeSources(kFiles);
  const CommandRun run =
      Run({"seal", "--json", "-j", "4", "--out", "out", "src"}, "call=syncfs,errno=EIO,nth=2");
  EXPECT_EQ(run.status, 1) << run.err;
  std::string error;
  const auto objects = json_lines::ReadLines(run.out, &error);
  ASSERT_TRUE(objects) << error;
  ASSERT_EQ(objects->size(), static_cast<size_t>(kFiles) + 1) << run.out;
  const json_lines::Object& summary = objects->back();
  EXPECT_EQ(json_lines::Text(summary, "fatal"),
            "out: the results may not all be on the disk: " + std::string(strerror(EIO)));
  EXPECT_EQ(json_lines::Number(summary, "done"), static_cast<uint64_t>(kFiles));
  EXPECT_EQ(json_lines::Number(summary, "status"), 1u);
  EXPECT_EQ(summary.count("interrupted_by"), 0u);
}

// The last sync, which makes the names durable, fails after every file was
// named: the run says that the results may not all be on the disk, after
// the summary, and fails; the results are all there.
TEST_F(CliFolderFaultsTest, TheLastSyncFailingFailsTheRun) {
  MakeSources(kFiles);
  const struct {
    const char* what;
    std::vector<std::string> jobs;
    std::optional<int> limit;
    int nth;  // the last syncfs: one per batch, then the names'
  } cases[] = {
      {"three batches", {"-j", "1"}, LimitForBatches(2), 4},
      {"one batch, four workers", {"-j", "4"}, std::nullopt, 2},
  };
  for (const bool seal : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(seal ? "seal, " : "open, ") + c.what);
      fs::remove_all(Path("out"));
      std::vector<std::string> args = {seal ? "seal" : "open"};
      args.insert(args.end(), c.jobs.begin(), c.jobs.end());
      args.insert(args.end(), {"--out", "out", seal ? "src" : "ref/src"});
      const CommandRun run =
          Run(args, "call=syncfs,errno=EIO,nth=" + std::to_string(c.nth), c.limit);
      EXPECT_EQ(run.status, 1) << run.err;
      const std::string summary = std::string(seal ? "sealed" : "opened") + " 6 files";
      const std::string fatal =
          "encryption: out: the results may not all be on the disk: " + std::string(strerror(EIO));
      const size_t summaryAt = run.err.find(summary), fatalAt = run.err.find(fatal);
      EXPECT_NE(summaryAt, std::string::npos) << run.err;
      EXPECT_NE(fatalAt, std::string::npos) << run.err;
      EXPECT_LT(summaryAt, fatalAt) << run.err;
      EXPECT_FALSE(Holds(run.err, "refused out/")) << run.err;
      for (int i = 0; i < kFiles; ++i) {
        const std::string name = "src/" + Numbered(i);
        EXPECT_EQ(ReadBytes(Path("out/" + name)), ReadBytes(Path(seal ? "ref/" + name : name)));
      }
    }
  }
}

constexpr char kNoUnnamedFiles[] = "call=openat,tmpfile,nth=0,errno=EOPNOTSUPP";

// Where the file system has no unnamed files, each result is written under
// a hidden name and synced on its own: the same bytes and the same report as
// with them, new destinations and old.
TEST_F(CliFolderFaultsTest, WithoutUnnamedFilesTheResultsAreTheSame) {
  MakeSources(kFiles);
  const Bytes old = {'o', 'l', 'd'};
  for (const bool seal : {true, false}) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string(seal ? "seal" : "open") + (force ? ", over old destinations" : ""));
      std::vector<std::string> args = {seal ? "seal" : "open", "--out", "out"};
      if (force) args.push_back("--force");
      args.push_back(seal ? "src" : "ref/src");
      CommandRun runs[2];
      std::map<std::string, std::string> results[2];
      for (const int fallback : {0, 1}) {
        fs::remove_all(Path("out"));
        if (force) {
          for (int i = 0; i < kFiles; ++i) WriteBytes(Path("out/src/" + Numbered(i)), old);
        }
        runs[fallback] = Run(args, fallback ? kNoUnnamedFiles : "");
        results[fallback] = Contents("out");
      }
      EXPECT_EQ(runs[0].status, 0) << runs[0].err;
      EXPECT_EQ(runs[1].status, 0) << runs[1].err;
      EXPECT_EQ(runs[1].err, runs[0].err);
      EXPECT_EQ(runs[1].out, runs[0].out);
      EXPECT_EQ(results[1], results[0]);
      EXPECT_EQ(results[0].size(), static_cast<size_t>(kFiles));
    }
  }
}

// Without unnamed files, a result whose own sync fails is refused, and its
// hidden temporary goes; an old destination keeps its bytes. One whose
// folder fails to sync has its name already, whole, and is refused all the
// same, as its name may not last.
// An open that finds the run out of descriptors (EMFILE), whichever it
// is, is tried again once the run has given back what it can: the file, or
// the folder of the walk, is done as without the shortage. Only a shortage
// that lasts refuses the file, after a few tries, and the run goes on.
TEST_F(CliFolderFaultsTest, AnOpenOutOfDescriptorsIsTriedAgain) {
  for (const char* name : {"src/f000", "src/f001", "src/sub/g000", "src/sub/g001"}) {
    WriteBytes(Path(name), RandomBytes(rng_, 50));
  }
  const CommandRun ref = Run({"seal", "--out", "ref", "src"}, "");
  ASSERT_EQ(ref.status, 0) << ref.err;
  const std::string emfile = ",errno=" + std::to_string(EMFILE);
  const struct {
    const char* what;
    std::string rule;
  } cases[] = {
      {"a source", "call=openat,path=f001" + emfile},
      {"a source, twice running",
       "call=openat,path=g000" + emfile + ";call=openat,path=g000,nth=2" + emfile},
      {"an unnamed file", "call=openat,tmpfile,nth=3" + emfile},
      {"a folder of the walk", "call=openat,path=sub" + emfile},
      {"a folder of results", "call=openat,path=sub,nth=2" + emfile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("out"));
    const CommandRun run = Run({"seal", "-j", "2", "--out", "out", "src"}, c.rule);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, ref.err);
    EXPECT_EQ(Contents("out"), Contents("ref"));
  }
  fs::remove_all(Path("out"));
  const CommandRun lasting =
      Run({"seal", "--out", "out", "src"}, "call=openat,path=f001,nth=0" + emfile);
  EXPECT_EQ(lasting.status, 1) << lasting.err;
  EXPECT_TRUE(Holds(lasting.err, "refused src/f001: Too many open files\n")) << lasting.err;
  EXPECT_TRUE(Holds(lasting.err, "sealed 3 files")) << lasting.err;
  EXPECT_FALSE(fs::exists(Path("out/src/f001")));
}

// A look at what is at a destination (--update, --skip-existing, a dry
// run) or at an original (verify --against) that finds the run out of
// descriptors tells nothing of it: the file is tried again, and the run
// tells what it tells without the shortage. Taken for a missing
// destination, an up-to-date result would be written again.
TEST_F(CliFolderFaultsTest, ALookOutOfDescriptorsIsTriedAgain) {
  for (const char* name : {"src/f000", "src/sub/g000", "src/sub/g001"}) {
    WriteBytes(Path(name), RandomBytes(rng_, 50));
  }
  const std::string emfile = ",errno=" + std::to_string(EMFILE);
  // The results from a run before, g001 changed since.
  const auto before = [&] {
    fs::remove_all(Path("out"));
    ASSERT_EQ(Run({"seal", "--out", "out", "src"}, "").status, 0);
    const auto later = fs::last_write_time(Path("out/src/sub/g001")) + std::chrono::hours(1);
    fs::last_write_time(Path("src/sub/g001"), later);
  };
  // The second open of a folder named sub is that of out/src/sub, where one
  // worker looks first for g000's result (for verify, src/sub, where the
  // originals are); the second open of g000, its original's read once its
  // sealed file is read.
  const std::string resultsFolder = "call=openat,path=sub,nth=2" + emfile;
  const struct {
    std::vector<std::string> args;
    std::string rule;
  } cases[] = {
      {{"seal", "-u", "--out", "out", "src"}, resultsFolder},
      {{"seal", "-u", "-n", "--out", "out", "src"}, resultsFolder},
      {{"seal", "-n", "--out", "out", "src"}, resultsFolder},
      {{"seal", "--skip-existing", "--out", "out", "src"}, resultsFolder},
      {{"verify", "--against", "src", "out/src"}, "call=openat,path=g000,nth=2" + emfile},
      // The folder of the originals, opened once the walk has opened its own.
      {{"verify", "--against", "src", "out/src"}, resultsFolder},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"-j", "1", "-v"});
    if (args[0] == "verify") args.erase(args.begin() + 3);  // verify takes no -v
    SCOPED_TRACE(c.rule + " for " + ::testing::PrintToString(args));
    before();
    const CommandRun ref = Run(args, "");
    const auto refContents = Contents("out");
    before();
    const CommandRun run = Run(args, c.rule);
    EXPECT_EQ(run.status, ref.status) << run.err;
    EXPECT_EQ(run.out, ref.out);
    EXPECT_EQ(run.err, ref.err);
    EXPECT_EQ(Contents("out"), refContents);
  }

  // A folder of originals with nothing to seal, looked into to tell whether
  // it misses a sealed folder: no more told for a shortage than without.
  before();
  WriteBytes(Path("src/logs/x.log"), {1});  // since the results were made
  const std::vector<std::string> verify = {"verify", "-j",        "1",   "--exclude",
                                           "*.log",  "--against", "src", "out/src"};
  const CommandRun ref = Run(verify, "");
  EXPECT_EQ(ref.status, 0) << ref.err;
  const CommandRun run = Run(verify, "call=openat,path=logs" + emfile);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, ref.out);
  EXPECT_EQ(run.err, ref.err);
}

// Without --force, a destination that exists when its file is named is
// kept, however late it appeared: here each late one is made in the last
// instant, once the batch is synced and just before its file takes the
// name, while the run is held there (SIGSTOP at that naming), and the run
// then goes on. The naming finds the name taken and refuses the file.
TEST_F(CliFolderFaultsTest, LateDestinationsAreKept) {
  constexpr int kSources = 10;
  for (int i = 0; i < kSources; ++i) WriteBytes(Path("src/" + Numbered(i)), RandomBytes(rng_, 50));
  const std::vector<int> late = {1, 4, 9};  // named in this order: one folder, one slice
  std::string faults;
  for (const int i : late) {
    if (!faults.empty()) faults += ";";
    faults += "call=linkat,path=" + Numbered(i) + ",signal=" + std::to_string(SIGSTOP);
  }
  CommandSetup setup;
  setup.faults = faults;
  const pid_t pid = Start({"seal", "-j", "2", "--out", "out", "src"}, setup);
  const Bytes marker = {'l', 'a', 't', 'e'};
  for (const int i : late) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the run ended before the naming of " << Numbered(i);
    ASSERT_FALSE(fs::exists(fs::symlink_status(Path("out/src/" + Numbered(i)))));
    WriteBytes(Path("out/src/" + Numbered(i)), marker);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
  }
  const CommandRun run = Finish(pid);
  EXPECT_EQ(run.status, 1) << run.err;
  for (int i = 0; i < kSources; ++i) {
    const std::string name = "out/src/" + Numbered(i);
    if (std::find(late.begin(), late.end(), i) != late.end()) {
      EXPECT_EQ(ReadBytes(Path(name)), marker) << name;
      EXPECT_TRUE(Holds(run.err, "refused " + name + ": " + refusal::kExists + "\n")) << run.err;
    } else {
      EXPECT_EQ(fs::file_size(Path(name)), SealedSize(50)) << name;
    }
  }
  EXPECT_TRUE(Holds(run.err, "sealed 7 files (350 bytes), refused 3\n")) << run.err;
}

TEST_F(CliFolderFaultsTest, WithoutUnnamedFilesAFailedSyncRefusesTheFile) {
  MakeSources(kFiles);
  const Bytes old = {'o', 'l', 'd'};
  const struct {
    const char* what;
    const char* rule;  // on the second file, with one worker: its fsync, then its folder's
    bool named;
  } cases[] = {
      {"its data", "call=fsync,path=.encryption-,nth=2,errno=EIO", false},
      {"its folder", "call=fsync,nth=4,errno=EIO", true},
  };
  for (const auto& c : cases) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string("the sync of ") + c.what + (force ? ", over old destinations" : ""));
      fs::remove_all(Path("out"));
      if (force) {
        for (int i = 0; i < kFiles; ++i) WriteBytes(Path("out/src/" + Numbered(i)), old);
      }
      std::vector<std::string> args = {"seal", "-j", "1", "--out", "out"};
      if (force) args.push_back("--force");
      args.push_back("src");
      const CommandRun run = Run(args, std::string(kNoUnnamedFiles) + ";" + c.rule);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(Holds(run.err, "sealed 5 files")) << run.err;
      for (int i = 0; i < kFiles; ++i) {
        const std::string name = "src/" + Numbered(i);
        EXPECT_EQ(Holds(run.err, "refused out/" + name), i == 1) << run.err;
        const fs::path result = Path("out/" + name);
        if (i == 1 && !c.named) {
          if (force) {
            EXPECT_EQ(ReadBytes(result), old);
          } else {
            EXPECT_FALSE(fs::exists(result));
          }
        } else {
          EXPECT_EQ(ReadBytes(result), ReadBytes(Path("ref/" + name))) << name;
        }
      }
      EXPECT_TRUE(Holds(run.err, CannotBeWritten("out/src/f001", EIO))) << run.err;
      EXPECT_FALSE(HasTemporary(Everything("out")));
    }
  }
}

// A write that fails in a folder that the run made for it: the folders made
// for it go again, the output folder too when nothing was written, but never
// a folder that was there before, nor one that holds another result.
TEST_F(CliFolderFaultsTest, AFailedWriteRemovesOnlyTheFoldersTheRunMade) {
  const std::string file = "src/sub/deep/file";
  const struct {
    const char* what;
    const char* rule;
    std::string message;
    bool makesDeep;  // the failure is the making of out/src/sub/deep
  } failures[] = {
      {"the write", "call=pwrite,path=out/src/sub/deep,errno=ENOSPC",
       CannotBeWritten("out/" + file, ENOSPC), false},
      {"its sync", "call=syncfs,errno=EIO", CannotBeWritten("out/" + file, EIO), false},
      {"its naming", "call=linkat,path=file,errno=EIO", CannotBeWritten("out/" + file, EIO), false},
      {"making its folder", "call=mkdirat,path=deep,errno=EACCES",
       "encryption: refused out/src/sub/deep: " + std::string(refusal::kCannotMakeFolder) +
           strerror(EACCES) + " (for " + file + ")\n",
       true},
  };
  // The folders there before the run: it may remove none of them.
  const std::vector<std::vector<std::string>> befores = {
      {},
      {"out"},
      {"out", "out/src"},
      {"out", "out/src", "out/src/sub"},
      {"out", "out/src", "out/src/sub", "out/src/sub/deep"}};
  for (const auto& failure : failures) {
    for (const auto& before : befores) {
      const bool deepThere =
          std::find(before.begin(), before.end(), "out/src/sub/deep") != before.end();
      if (failure.makesDeep && deepThere) continue;  // nothing to make
      std::string there;
      for (const std::string& folder : before) there += " " + folder;
      SCOPED_TRACE(std::string(failure.what) + " fails; there before:" + there);
      Clear();
      WriteBytes(Path(file), RandomBytes(rng_, 40));
      for (const std::string& folder : before) fs::create_directory(Path(folder));
      const CommandRun run = Run({"seal", "--out", "out", "src"}, failure.rule);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(Holds(run.err, failure.message)) << run.err;
      EXPECT_TRUE(Holds(run.err, "sealed 0 files")) << run.err;
      std::set<std::string> kept;
      for (const std::string& folder : before) {
        if (folder != "out") kept.insert(folder.substr(4));
      }
      EXPECT_EQ(fs::exists(Path("out")), !before.empty());
      EXPECT_EQ(Everything("out"), kept);
    }
  }

  // A result written beside it keeps the folder it shares.
  Clear();
  WriteBytes(Path(file), RandomBytes(rng_, 40));
  WriteBytes(Path("src/sub/other"), RandomBytes(rng_, 40));
  const CommandRun run = Run({"seal", "--out", "out", "src"}, failures[0].rule);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(Holds(run.err, "sealed 1 file")) << run.err;
  EXPECT_EQ(Everything("out"), (std::set<std::string>{"src", "src/sub", "src/sub/other"}));
}

// A folder that the run made, swapped (by a rename that exchanges the two)
// for another empty folder just before the write in it fails: the run
// removes only the folder that it made, told by its identity, so the other
// one, which now has its name, stays, and so do the folders above it.
TEST_F(CliFolderFaultsTest, AFailedWriteRemovesNoFolderSwappedInForOneItMade) {
  WriteBytes(Path("src/sub/file"), RandomBytes(rng_, 40));
  fs::create_directory(Path("spare"));
  struct stat spare;
  ASSERT_EQ(stat(Path("spare").c_str(), &spare), 0);
  const CommandRun run =
      Run({"seal", "--out", "out", "src"},
          "call=pwrite,path=out/src/sub,errno=ENOSPC,exchange=out/src/sub>spare");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(Holds(run.err, CannotBeWritten("out/src/sub/file", ENOSPC))) << run.err;
  struct stat there;
  ASSERT_EQ(stat(Path("out/src/sub").c_str(), &there), 0) << "the folder swapped in was removed";
  EXPECT_EQ(there.st_ino, spare.st_ino) << "the swap did not happen";
  EXPECT_EQ(Everything("out"), (std::set<std::string>{"src", "src/sub"}));
  EXPECT_TRUE(fs::is_empty(Path("spare")));  // the one made, out of the run's reach
}

// An output folder that may be searched but not read (its reading refused
// here, EACCES) is opened only to be searched, and cannot be synced: the
// first result written there is kept to sync its file system through. So
// the last sync, which makes the names durable, still reaches it, and its
// failure still fails the run; each batch's sync before it tries the
// output folder first, then that file.
TEST_F(CliFolderFaultsTest, AnOutputFolderThatCannotBeSyncedStillHasItsResultsSynced) {
  MakeSources(kFiles);
  const struct {
    const char* what;
    std::vector<std::string> jobs;
    std::optional<int> limit;
    int nth;  // the last syncfs: two per batch, then two for the names
  } cases[] = {
      {"one batch, four workers", {"-j", "4"}, std::nullopt, 4},
      {"three batches", {"-j", "1"}, LimitForBatches(2), 8},
  };
  for (const bool seal : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(seal ? "seal, " : "open, ") + c.what);
      fs::remove_all(Path("sink"));
      fs::create_directory(Path("sink"));
      std::vector<std::string> args = {seal ? "seal" : "open"};
      args.insert(args.end(), c.jobs.begin(), c.jobs.end());
      args.insert(args.end(), {"--out", "sink", seal ? "src" : "ref/src"});
      const CommandRun run = Run(
          args,
          "call=openat,path=sink,errno=EACCES;call=syncfs,errno=EIO,nth=" + std::to_string(c.nth),
          c.limit);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(Holds(run.err, std::string(seal ? "sealed" : "opened") + " 6 files")) << run.err;
      EXPECT_FALSE(Holds(run.err, "refused sink/")) << run.err;
      EXPECT_TRUE(Holds(run.err, "encryption: sink: the results may not all be on the disk: " +
                                     std::string(strerror(EIO))))
          << run.err;
      for (int i = 0; i < kFiles; ++i) {
        const std::string name = "src/" + Numbered(i);
        EXPECT_EQ(ReadBytes(Path("sink/" + name)), ReadBytes(Path(seal ? "ref/" + name : name)));
      }
    }
  }
}

// A source that the walk listed as a file or a folder, swapped for a link
// to a secret outside the tree just before it is opened: the link is not
// followed, the source is refused as a link, and nothing of the secret is
// written to the output folder, or checked.
TEST_F(CliFolderFaultsTest, ASourceSwappedForALinkIsNotFollowed) {
  const Bytes secret = RandomBytes(rng_, 64);
  const auto makeTrees = [&] {
    Clear();
    WriteBytes(Path("plain/a"), RandomBytes(rng_, 30));
    WriteBytes(Path("plain/victim"), RandomBytes(rng_, 30));
    WriteBytes(Path("plain/inner/b"), RandomBytes(rng_, 30));
    WriteBytes(Path("outside/secret"), secret);
    ASSERT_EQ(Run({"seal", "--out", "sealed", "plain", "outside"}, "").status, 0);
  };
  const struct {
    const char* what;
    const char* swapped;  // the name under the tree, which the rule's path matches
    std::string (*target)(bool seal);
  } swaps[] = {
      {"a file for a link to a file", "victim",
       [](bool seal) { return std::string(seal ? "outside/secret" : "sealed/outside/secret"); }},
      {"a folder for a link to a folder", "inner",
       [](bool seal) { return std::string(seal ? "outside" : "sealed/outside"); }},
  };
  for (const char* action : {"seal", "open", "verify"}) {
    const bool seal = action == std::string("seal");
    const bool writes = action != std::string("verify");
    const std::string root = seal ? "plain" : "sealed/plain";
    for (const auto& swap : swaps) {
      SCOPED_TRACE(std::string(action) + ": " + swap.what);
      makeTrees();
      fs::create_symlink(Path(swap.target(seal)), Path("link"));
      const std::string source = root + "/" + swap.swapped;
      std::vector<std::string> args = {action};
      if (writes) args.insert(args.end(), {"--out", "out"});
      args.push_back(root);
      const CommandRun run = Run(
          args, std::string("call=openat,path=") + swap.swapped + ",exchange=" + source + ">link");
      ASSERT_TRUE(fs::is_symlink(Path(source))) << "the swap did not happen";
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(Holds(run.err, source + ": " + refusal::kLinkNotFollowed)) << run.err;
      const std::string other = swap.swapped == std::string("victim") ? "inner/b" : "victim";
      if (writes) {
        std::set<std::string> expected = {"plain", "plain/a", "plain/" + other};
        if (other == "inner/b") expected.insert("plain/inner");
        EXPECT_EQ(Everything("out"), expected);
      } else {
        EXPECT_TRUE(Holds(run.out, root + "/" + other + ": opens to 30 bytes")) << run.out;
        EXPECT_FALSE(Holds(run.out, "64 bytes")) << run.out;
        EXPECT_FALSE(Holds(run.out, source)) << run.out;
      }
    }
  }
}

// The batches of written files, in this process: the sync of the first
// commit is held (a hook on syncfs) until other threads have filled the next
// batch and come to a full one.

// A walk that waits for room in a full queue of jobs when a stop signal
// cancels the queue gives up at once, as do the workers waiting for a job.
TEST(JobQueueTest, CancelWakesTheWalkWaitingForRoom) {
  if (!ThreadWatch::Possible()) GTEST_SKIP() << "no way here to tell a thread that waits";
  JobQueue queue(1);
  ASSERT_TRUE(queue.Push(Chunk{}));
  std::atomic<pid_t> walkTid{0};
  std::atomic<int> pushed{-1};
  alarm(60);  // a wait for ever ends the test, not the suite
  std::thread walk([&] {
    walkTid = static_cast<pid_t>(syscall(SYS_gettid));
    pushed = queue.Push(Chunk{}) ? 1 : 0;
  });
  while (walkTid == 0) std::this_thread::yield();
  const ThreadWatch watch(walkTid);
  while (!watch.SleepsInFutex()) std::this_thread::yield();
  EXPECT_EQ(pushed, -1);  // it waits for room
  queue.Cancel();
  walk.join();
  alarm(0);
  EXPECT_EQ(pushed, 0);
  Chunk chunk;
  EXPECT_FALSE(queue.Pop(&chunk));  // what was queued is dropped
}

class RecordedReport : public RunReport {
 public:
  void Found(size_t, bool) override {}
  void Done(const FileDone& file) override { done.push_back(file.source); }
  void Skipped(const std::string& source, const std::string&, Skip) override {
    other.push_back(source);
  }
  void Excluded(const std::string& source) override { other.push_back(source); }
  void Removed(const std::string& path, bool) override { other.push_back(path); }
  void Refused(const std::string&, const std::string& message, Refusal) override {
    other.push_back(message);
  }
  std::vector<std::string> done, other;
};

// Results told out of the walk's order wait for the files before them; those
// still waiting when a stop signal leaves the files before them undone are
// told and counted by Flush, in order, so that the summary counts every file
// that was done.
TEST(OrderedReportTest, WaitingResultsAreToldInOrderAndFlushed) {
  RecordedReport report;
  FolderRunResult result;
  OrderedReport ordered(&report, &result);
  const auto tell = [&](uint64_t serial, FileResult::Kind kind, const std::string& text) {
    FileResult told = kind == FileResult::kDone      ? FileResult::Done(text, 10)
                      : kind == FileResult::kSkipped ? FileResult::Skipped(text, Skip::kExists)
                                                     : FileResult::Refused(text, text);
    std::vector<std::pair<uint64_t, FileResult>> results = {{serial, told}};
    ordered.Tell(&results);
    EXPECT_TRUE(results.empty());
  };
  tell(0, FileResult::kDone, "a");
  tell(3, FileResult::kDone, "d");
  tell(2, FileResult::kRefused, "c: refused");
  EXPECT_EQ(report.done, (std::vector<std::string>{"a"}));
  EXPECT_EQ(ordered.Waiting(), 2u);
  tell(1, FileResult::kSkipped, "b");
  EXPECT_EQ(report.done, (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(report.other, (std::vector<std::string>{"b", "c: refused"}));
  EXPECT_EQ(ordered.Waiting(), 0u);

  // File 4 is never done: 6 and 5 wait behind it until the flush.
  tell(6, FileResult::kDone, "g");
  tell(5, FileResult::kDone, "f");
  EXPECT_EQ(report.done.size(), 2u);
  ordered.Flush();
  EXPECT_EQ(report.done, (std::vector<std::string>{"a", "d", "f", "g"}));
  EXPECT_EQ(ordered.Waiting(), 0u);
  EXPECT_EQ(result.done, 4u);
  EXPECT_EQ(result.skipped, 1u);
  EXPECT_EQ(result.refused, 1u);
  EXPECT_EQ(result.bytes, 40u);
}

// Batches of two, made of six staged files: the first commit, while in its
// sync, lets one thread fill the next batch, which it leaves to that commit
// as a commit runs, and another come with two more files to a full batch,
// where it waits. The commit that runs takes both batches on in turn: every
// file is named once, in order, in batches of at most two, all by the one
// thread, and no one waits for ever.
TEST(SyncBatchesFaultTest, BatchesThatFillWhileOneCommitsAreCommittedInTurn) {
  constexpr size_t kLimit = 2;
  constexpr int kStaged = 6;
  if (!ThreadWatch::Possible()) GTEST_SKIP() << "no way here to tell a thread that waits";
  TempFolder temp;
  auto to = std::make_shared<DestinationFolder>();
  to->path = temp.path().string();
  to->handle = platform::Handle(open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(to->handle.valid());
  ASSERT_TRUE(platform::IdentityOf(to->handle, &to->identity));
  const Bytes bytes = {1, 2, 3};
  std::vector<Pending> staged;
  platform::WriteRules rules;
  rules.replace = false;
  rules.refuseLinks = true;
  for (int i = 0; i < kStaged; ++i) {
    const std::string name = Numbered(i);
    platform::StagedFile file =
        platform::StageFileAt(to->handle, name.c_str(), bytes.data(), bytes.size(), rules);
    if (!file.file.valid()) GTEST_SKIP() << "no unnamed files here";
    staged.push_back(
        {static_cast<uint64_t>(i), to, name, std::move(file), rules, bytes.size(), name, name});
  }
  const auto take = [&](int first, int n) {
    std::vector<Pending> written;
    for (int i = first; i < first + n; ++i) written.push_back(std::move(staged[i]));
    return written;
  };

  RecordedReport report;
  FolderRunResult result;
  OrderedReport ordered(&report, &result);
  std::mutex lock;  // guards the three below
  int syncs = 0;
  std::vector<std::pair<uint64_t, int>> named;  // serial, and the sync it was named after
  std::set<std::thread::id> committers;
  SyncBatches batches(
      kLimit,
      [&](const Pending& pending, const platform::WriteOutcome& written) {
        const std::lock_guard<std::mutex> hold(lock);
        named.emplace_back(pending.serial, syncs);
        committers.insert(std::this_thread::get_id());
        return written.result == platform::WriteResult::kWritten
                   ? FileResult::Done(pending.source, pending.count)
                   : FileResult::Refused(pending.source, pending.source + ": refused");
      },
      &ordered);
  batches.KeepForSync(to->identity.device, to->handle);

  std::thread third;
  std::thread::id thirdId;  // set before thirdTid, read once it is joined
  std::atomic<pid_t> thirdTid{0};
  std::atomic<bool> thirdDone{false};
  alarm(60);  // a wait for ever ends the test, not the suite
  fault::Arm({fault::Call::kSyncfs, 0, 0, "", 0, [&](const fault::Site&) {
                int sync;
                {
                  const std::lock_guard<std::mutex> hold(lock);
                  sync = ++syncs;
                }
                if (sync == 1) {
                  // The next batch, filled as this commit syncs: left to it.
                  std::thread second([&] {
                    std::vector<Pending> written = take(2, 2);
                    batches.Add(&written);
                  });
                  second.join();
                  {
                    const std::lock_guard<std::mutex> hold(lock);
                    EXPECT_EQ(syncs, 1) << "a second commit ran beside the first";
                    EXPECT_TRUE(named.empty());
                  }
                  // Two more, which find the batch full: they wait for room.
                  third = std::thread([&] {
                    std::vector<Pending> written = take(4, 2);
                    thirdId = std::this_thread::get_id();
                    thirdTid = static_cast<pid_t>(syscall(SYS_gettid));
                    batches.Add(&written);
                    thirdDone = true;
                  });
                  // Until it sleeps in Add, in the wait for room in the batch.
                  // (Should it sleep on some other lock a moment, it comes to
                  // Add later, into the batch after; the expectations are the
                  // same.)
                  while (!thirdDone && thirdTid == 0) sched_yield();
                  const ThreadWatch watch(thirdTid);
                  while (!thirdDone && !watch.SleepsInFutex()) sched_yield();
                } else if (sync == 2 && third.joinable() && syscall(SYS_gettid) != thirdTid) {
                  // The full batch is taken on by the commit that ran: the
                  // waiting thread has room, and adds its files.
                  third.join();
                }
              }});
  std::vector<Pending> first = take(0, 2);
  batches.Add(&first);
  fault::Disarm();
  if (third.joinable()) third.join();
  alarm(0);

  std::vector<std::pair<uint64_t, int>> expected;
  for (int i = 0; i < kStaged; ++i) expected.emplace_back(i, i / 2 + 1);
  EXPECT_EQ(named, expected);  // by the first Add, before any CommitRest
  // The commit that ran takes on the batches after it; a thread that waits
  // for room meanwhile may lend a hand with the naming, but no other
  // thread commits.
  EXPECT_EQ(committers.count(std::this_thread::get_id()), 1u);
  committers.erase(std::this_thread::get_id());
  committers.erase(thirdId);
  EXPECT_TRUE(committers.empty());
  batches.CommitRest();
  EXPECT_EQ(batches.SyncNames(), 0);
  std::vector<std::string> names;
  for (int i = 0; i < kStaged; ++i) names.push_back(Numbered(i));
  EXPECT_EQ(report.done, names);
  EXPECT_TRUE(report.other.empty());
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    found.push_back(entry.path().filename());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, names);
}

// --update over results that are up to date opens no source at all: every
// opening of one fails here, and the run is still all up to date. Without
// --update the same faults refuse the files, so they do reach the sources.
TEST_F(CliFolderFaultsTest, UpToDateOpensNoSource) {
  for (int i = 0; i < 3; ++i) WriteBytes(Path("src/unopened-" + std::to_string(i)), {'s'});
  WriteBytes(Path("unopened-loose"), {'l'});
  ASSERT_EQ(Run({"seal", "-p", "--out", "out", "src", "unopened-loose"}, "").status, 0);
  const std::string faults =
      "call=openat,path=unopened,errno=EIO,nth=0;call=open,path=unopened,errno=EIO,nth=0";
  const CommandRun run = Run({"seal", "-u", "--out", "out", "src", "unopened-loose"}, faults);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Holds(run.err, "sealed 0 files (0 bytes), up to date 4, refused 0")) << run.err;
  const CommandRun forced = Run({"seal", "-f", "--out", "out", "src", "unopened-loose"}, faults);
  EXPECT_EQ(forced.status, 1) << forced.err;
  EXPECT_TRUE(Holds(forced.err, "refused 4")) << forced.err;
}

// An extra folder in a copy swapped for a link to a folder elsewhere just
// as --delete comes to it: the link goes as a link, never entered, and
// nothing where it leads is touched.
TEST_F(CliFolderFaultsTest, DeleteNeverEntersAFolderSwappedForALink) {
  const Bytes precious = RandomBytes(rng_, 20);
  WriteBytes(Path("src/a"), RandomBytes(rng_, 10));
  ASSERT_EQ(Run({"seal", "--out", "out", "src"}, "").status, 0);
  WriteBytes(Path("out/src/stale/old"), {'o'});
  WriteBytes(Path("outside/precious"), precious);
  fs::create_symlink(Path("outside"), Path("link"));
  const CommandRun run = Run({"seal", "-u", "--delete", "--out", "out", "src"},
                             "call=openat,path=stale,exchange=out/src/stale>link");
  ASSERT_TRUE(fs::is_directory(fs::symlink_status(Path("link")))) << "the swap did not happen";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "removed out/src/stale\n");
  EXPECT_EQ(Everything("out"), (std::set<std::string>{"src", "src/a"}));
  EXPECT_EQ(ReadBytes(Path("outside/precious")), precious);
  EXPECT_EQ(Everything("link"), (std::set<std::string>{"old"}));  // the folder swapped out
}

// --delete removes nothing when a folder walked could not be read whole (its
// copy would seem to hold only extra files), nor when a signal stopped the
// run: told once, and every file of every copy stays.
TEST_F(CliFolderFaultsTest, DeleteRemovesNothingAfterAnIncompleteWalk) {
  const struct {
    const char* what;
    std::string faults;
    int status;
    const char* told;
  } cases[] = {
      // The folder opens only to be searched, and its listing fails.
      {"a listing that fails", "call=openat,path=unreadable,errno=EACCES", 1,
       "--delete removed nothing: a folder walked could not be read whole"},
      {"a folder that does not open", "call=openat,path=unreadable,errno=EIO", 1,
       "--delete removed nothing: a folder walked could not be read whole"},
      {"a signal", "call=openat,path=unreadable,signal=2", 130,
       "--delete removed nothing: the run was interrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    for (int i = 0; i < 3; ++i) WriteBytes(Path("src/" + Numbered(i)), {'s'});
    WriteBytes(Path("src/unreadable/inside"), {'i'});
    ASSERT_EQ(Run({"seal", "--out", "out", "src"}, "").status, 0);
    WriteBytes(Path("out/src/extra"), {'e'});
    WriteBytes(Path("out/src/unreadable/old"), {'o'});
    const std::set<std::string> before = Everything("out");
    const CommandRun run =
        Run({"seal", "-u", "--delete", "-j", "1", "--out", "out", "src"}, c.faults);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    const size_t told = run.err.find(c.told);
    EXPECT_NE(told, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(c.told, told + 1), std::string::npos) << "told twice:\n" << run.err;
    EXPECT_EQ(Everything("out"), before);
  }
  // The same run without a fault removes both.
  const CommandRun whole = Run({"seal", "-u", "--delete", "--out", "out", "src"}, "");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out, "removed out/src/extra\nremoved out/src/unreadable/old\n");
}

}  // namespace
