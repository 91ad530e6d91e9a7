// A run over folders stopped by SIGINT, SIGTERM or SIGHUP, the signal raised
// at a chosen call by the fault-injection library preloaded into the
// command (tests/fault/fault.h): as a source is opened, while the walk is
// still finding files, at a sync of a batch, at a naming. So each comes at
// the same point of the run on every run.

#include "cli_fixture.h"
#include "json_lines.h"

namespace {

using namespace cli_testing;

class RunSignalsTest : public CliTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_POSIX_COMMAND("signals by number, raised by a preloaded library (LD_PRELOAD)");
#ifdef ENCRYPTION_FAULT_NO_PRELOAD
    GTEST_SKIP() << "the sanitizer's runtime, which must be preloaded first, was not found";
#endif
  }
};

// The file in hand is finished, and so are those waiting for a sync, but
// none is begun after the signal; the summary tells what was done and what
// was not, in the form that says whether the walk was still finding files;
// the exit status is 128 + the signal's number; and every destination holds
// all of its old bytes or all of its new ones (or, for a new one, is
// absent), with no other file anywhere in the output folder. Sealing over
// old results with --force, and opening into a new folder.
TEST_F(RunSignalsTest, StopSignalsFinishTheFileInHand) {
  // The source folders, and the files of each, in the walk's order.
  const std::map<std::string, std::vector<std::string>> trees = [] {
    std::map<std::string, std::vector<std::string>> made;
    for (int i = 0; i < 30; ++i) made["thirty"].push_back(Numbered(i));
    for (int i = 0; i < 200; ++i) made["many"].push_back(Numbered(i));
    for (int i = 0; i < 60; ++i) made["sixty"].push_back(Numbered(i));
    for (int i = 0; i < 20; ++i) made["two"].push_back("early/" + Numbered(i));
    for (int i = 0; i < 5; ++i) made["two"].push_back("later/" + Numbered(i));
    return made;
  }();
  for (const auto& [tree, files] : trees) {
    for (size_t i = 0; i < files.size(); ++i) {
      WriteBytes(Path(tree + "/" + files[i]), RandomBytes(rng_, 100 + i));
    }
  }
  ASSERT_EQ(Command({"seal", "--out", "sealed", "thirty", "many", "sixty", "two"}).status, 0);
  const Bytes old = {'o', 'l', 'd'};

  constexpr int kUnknown = -1;  // some, more than none
  constexpr int kAny = -2;      // none too: how far the walk got is the scheduler's
  const struct {
    const char* what;
    const char* tree;
    std::string faults;        // SIGNAL: the signal's number
    std::optional<int> limit;  // of open descriptors: smaller sync batches
    bool finding;              // the walk was still finding files
    int done, notDone;         // as the summary counts them, when known
  } cases[] = {
      // One worker, one chunk: the walk has found every file before the
      // worker opens the first.
      {"a source opened after the walk",
       "thirty",
       "call=openat,path=f009,signal=SIGNAL",
       {},
       false,
       10,
       20},
      // The walk is held up by the queue, far from the last file.
      {"a source opened while the walk goes on",
       "many",
       "call=openat,path=f005,signal=SIGNAL",
       {},
       true,
       6,
       kUnknown},
      // The files found so far wait in a chunk, not yet handed on.
      {"the walk entering a folder",
       "two",
       "call=openat,path=later,signal=SIGNAL",
       {},
       true,
       0,
       20},
      // The only sync before the names comes once every file is written.
      {"the sync of the one batch", "thirty", "call=syncfs,signal=SIGNAL", {}, false, 30, 0},
      // The batch is named whole.
      {"a naming", "thirty", "call=NAMING,path=f007,signal=SIGNAL", {}, false, 30, 0},
      // A batch of a few files fills long before the walk's end; whether the
      // walk has found more than the worker has done by then is not fixed.
      {"the sync of the first of many batches", "sixty", "call=syncfs,signal=SIGNAL", 400, true,
       kUnknown, kAny},
  };
  const struct {
    int number;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  size_t round = 0;
  for (const auto& c : cases) {
    for (const bool seal : {true, false}) {
      const auto& signal = signals[round++ % 3];
      SCOPED_TRACE(std::string(c.what) +
                   (seal ? ", seal --force over old results, " : ", open into a new folder, ") +
                   signal.name);
      const std::vector<std::string>& files = trees.at(c.tree);
      fs::remove_all(Path("out"));
      if (seal) {
        for (const std::string& file : files)
          WriteBytes(Path("out/" + std::string(c.tree) + "/" + file), old);
      }
      CommandSetup setup;
      // A new destination is named by a link to its unnamed file, an old one
      // replaced by a rename.
      setup.faults = std::regex_replace(
          std::regex_replace(c.faults, std::regex("SIGNAL"), std::to_string(signal.number)),
          std::regex("NAMING"), seal ? "renameat" : "linkat");
      setup.openFileLimit = c.limit;
      setup.err = {Stream::kPipe, {}};
      const std::string from = seal ? std::string(c.tree) : "sealed/" + std::string(c.tree);
      const CommandRun run = Finish(
          Start(seal ? std::vector<std::string>{"seal", "-j", "1", "--force", "--out", "out", from}
                     : std::vector<std::string>{"open", "-j", "1", "--out", "out", from},
                setup));
      EXPECT_EQ(run.status, 128 + signal.number) << run.err;

      const std::regex summaryForm(
          std::string("encryption: interrupted by ") + signal.name +
          (c.finding ? " while finding the files" : "") + ": " + (seal ? "sealed" : "opened") +
          " ([0-9,]+) files? \\(([0-9,]+) bytes?\\), refused 0, "
          "([0-9,]+) of ([0-9,]+) files? found not done" +
          (c.finding ? ", and the folders not yet walked may hold more" : "") + "\n");
      std::smatch summary;
      if (!std::regex_search(run.err, summary, summaryForm)) {
        ADD_FAILURE() << "no summary of this form: " << run.err;
        continue;
      }
      const auto number = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ','), text.end());
        return std::stoi(text);
      };
      const int done = number(summary[1]), notDone = number(summary[3]), found = number(summary[4]);
      // Nothing refused: every file found was done or not.
      EXPECT_EQ(found, done + notDone) << run.err;
      if (c.done != kUnknown) {
        EXPECT_EQ(done, c.done) << run.err;
      }
      if (c.notDone == kUnknown) {
        EXPECT_GT(notDone, 0);
      } else if (c.notDone != kAny) {
        EXPECT_EQ(notDone, c.notDone);
      }
      EXPECT_LE(done + notDone, static_cast<int>(files.size()));
      if (!c.finding) {
        EXPECT_EQ(done + notDone, static_cast<int>(files.size()));
      }

      // With one worker the files are done in the walk's order: the first
      // |done| hold their whole new bytes, and no other does.
      std::set<std::string> names;
      size_t bytes = 0;
      for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string destination = "out/" + std::string(c.tree) + "/" + files[i];
        const Bytes expected =
            ReadBytes(Path((seal ? "sealed/" : "") + std::string(c.tree) + "/" + files[i]));
        if (static_cast<int>(i) < done) {
          EXPECT_EQ(ReadBytes(Path(destination)), expected) << "not finished";
          bytes += 100 + i;
        } else if (seal) {
          EXPECT_EQ(ReadBytes(Path(destination)), old) << "begun after the signal";
        } else {
          EXPECT_FALSE(fs::exists(Path(destination))) << "begun after the signal";
        }
        if (seal || static_cast<int>(i) < done) {
          for (fs::path prefix = fs::path(c.tree) / files[i]; !prefix.empty();
               prefix = prefix.parent_path()) {
            names.insert(prefix.string());
          }
        }
      }
      EXPECT_EQ(number(summary[2]), static_cast<int>(bytes));
      // Nothing else in the output folder: no temporary, and no folder but
      // those that hold a result.
      EXPECT_EQ(Everything("out"), names);
    }
  }
}

// Entries that the walk refuses without reading them (links, which are not
// followed) are found all the same: a run stopped part way counts them
// among the files found, so that what it says was done, refused and not
// done adds up to what it found.
TEST_F(RunSignalsTest, EntriesTheWalkRefusesAreAmongThoseFound) {
  for (int i = 0; i < 10; ++i) WriteBytes(Path("src/" + Numbered(i)), RandomBytes(rng_, 10 + i));
  // One before the file at which the signal comes, one after it.
  fs::create_symlink(Numbered(0), Path("src/f004-link"));
  fs::create_symlink(Numbered(0), Path("src/f007-link"));
  CommandSetup setup;
  setup.faults = "call=openat,path=f006,signal=" + std::to_string(SIGINT);
  setup.err = {Stream::kPipe, {}};
  const CommandRun run = Finish(Start({"seal", "-j", "1", "--out", "out", "src"}, setup));
  EXPECT_EQ(run.status, 128 + SIGINT) << run.err;
  // f000 to f006 sealed (10 + 11 + ... + 16 bytes); f007 to f009 not.
  EXPECT_NE(run.err.find("encryption: interrupted by SIGINT: sealed 7 files (91 bytes), refused 2, "
                         "3 of 12 files found not done\n"),
            std::string::npos)
      << run.err;
}

// With --json, the summary object of a stopped run names the signal, tells
// whether the walk was stopped and counts the files found and not done, and
// holds the exit status; an object for each file done comes before it.
TEST_F(RunSignalsTest, TheJsonSummaryOfAStoppedRun) {
  for (int i = 0; i < 30; ++i) WriteBytes(Path("thirty/" + Numbered(i)), RandomBytes(rng_, 10));
  for (int i = 0; i < 20; ++i) WriteBytes(Path("two/early/" + Numbered(i)), RandomBytes(rng_, 10));
  for (int i = 0; i < 5; ++i) WriteBytes(Path("two/later/" + Numbered(i)), RandomBytes(rng_, 10));
  const struct {
    const char* tree;
    const char* faults;
    bool walkStopped;
    uint64_t done, found;
  } cases[] = {
      {"thirty", "call=openat,path=f009", false, 10, 30},
      {"two", "call=openat,path=later", true, 0, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    fs::remove_all(Path("out"));
    CommandSetup setup;
    setup.faults = std::string(c.faults) + ",signal=" + std::to_string(SIGINT);
    const CommandRun run =
        Finish(Start({"seal", "--json", "-j", "1", "--out", "out", c.tree}, setup));
    EXPECT_EQ(run.status, 128 + SIGINT) << run.err;
    std::string error;
    const auto objects = json_lines::ReadLines(run.out, &error);
    ASSERT_TRUE(objects) << error;
    ASSERT_EQ(objects->size(), c.done + 1) << run.out;
    for (size_t i = 0; i < c.done; ++i) {
      EXPECT_EQ(json_lines::Text((*objects)[i], "result"), "done") << run.out;
    }
    const json_lines::Object& summary = objects->back();
    EXPECT_EQ(json_lines::Text(summary, "type"), "summary");
    EXPECT_EQ(json_lines::Text(summary, "interrupted_by"), "SIGINT");
    EXPECT_EQ(json_lines::Flag(summary, "walk_stopped"), c.walkStopped);
    EXPECT_EQ(json_lines::Number(summary, "done"), c.done);
    EXPECT_EQ(json_lines::Number(summary, "found"), c.found);
    EXPECT_EQ(json_lines::Number(summary, "not_done"), c.found - c.done);
    EXPECT_EQ(json_lines::Number(summary, "status"), 128u + SIGINT);
    // The human summary, on standard error alone.
    EXPECT_NE(run.err.find("encryption: interrupted by SIGINT"), std::string::npos) << run.err;
  }
}

}  // namespace

// verify stopped by a signal, over a folder and on one file: the summary
// tells what was checked, and the exit status is 128 + the signal's number,
// as for seal and open, so that a caller tells an interrupted check from a
// finished one by the status alone.
TEST_F(RunSignalsTest, StopSignalsEndAVerifyWith128PlusTheirNumber) {
  for (int i = 0; i < 10; ++i) WriteBytes(Path("ten/" + Numbered(i)), RandomBytes(rng_, 100));
  ASSERT_EQ(Command({"seal", "--out", "sealed", "ten"}).status, 0);
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* faults;  // SIGNAL: the signal's number
    std::string summary;
  } cases[] = {
      {"a folder, as its sixth file is opened (and checked)",
       {"verify", "-j", "1", "sealed"},
       "call=openat,path=f005,signal=SIGNAL",
       "6 of 6 files checked open under this key, 4 of 10 files found not checked"},
      {"one file, as it is read",
       {"verify", "sealed/ten/f003"},
       "call=read,path=f003,signal=SIGNAL",
       "1 of 1 file checked opens under this key, 0 of 1 file found not checked"},
  };
  const struct {
    int number;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& c : cases) {
    for (const auto& signal : signals) {
      SCOPED_TRACE(std::string(c.what) + ", " + signal.name);
      CommandSetup setup;
      setup.faults =
          std::regex_replace(c.faults, std::regex("SIGNAL"), std::to_string(signal.number));
      const CommandRun run = Finish(Start(c.args, setup));
      EXPECT_EQ(run.status, 128 + signal.number) << run.err;
      EXPECT_NE(run.err.find(std::string("encryption: interrupted by ") + signal.name + ": " +
                             c.summary + "\n"),
                std::string::npos)
          << run.err;
    }
  }
}

// A signal that comes while --delete removes stops the removals there: the
// extras not reached yet stay, as no file is begun after a signal either,
// and the run ends with 128 + the signal's number. A dry run stops telling
// them at the same point.
TEST_F(RunSignalsTest, StopSignalsStopTheRemovalsOfDelete) {
  const std::set<std::string> everything = {
      "src",          "src/kept",   "src/extra1",   "src/extra1/f", "src/extra2",
      "src/extra2/f", "src/extra3", "src/extra3/f", "src/extra4",   "src/extra4/f"};
  const struct {
    bool dryRun;
    const char* told;
  } cases[] = {
      {false, "removed out/src/extra1/f\nremoved out/src/extra1/\n"},
      {true,
       "would skip out/src/kept (up to date)\nwould remove out/src/extra1/f\nwould remove "
       "out/src/extra1/\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dryRun ? "a dry run" : "a run");
    fs::remove_all(Path("out"));
    WriteBytes(Path("src/kept"), RandomBytes(rng_, 10));
    ASSERT_EQ(Command({"seal", "--out", "out", "src"}).status, 0);
    for (int i = 1; i <= 4; ++i) {
      WriteBytes(Path("out/src/extra" + std::to_string(i) + "/f"), RandomBytes(rng_, 5));
    }
    CommandSetup setup;
    // As the second extra folder is opened to be emptied.
    setup.faults = "call=openat,path=extra2,signal=" + std::to_string(SIGINT);
    setup.err = {Stream::kPipe, {}};
    std::vector<std::string> args = {"seal", "-u", "--delete", "--out", "out", "src"};
    if (c.dryRun) args.insert(args.begin() + 1, "-n");
    const CommandRun run = Finish(Start(args, setup));
    EXPECT_EQ(run.status, 128 + SIGINT) << run.err;
    EXPECT_EQ(run.out, c.told) << run.err;
    std::set<std::string> left = everything;
    if (!c.dryRun) left.erase("src/extra1"), left.erase("src/extra1/f");
    EXPECT_EQ(Everything("out"), left);
  }
}
