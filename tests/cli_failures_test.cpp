// Runs that fail part of the way: a file size limit, and the folders made
// for files that then fail. (The stop signals are raised at chosen calls in
// cli_run_signals_test.cpp.)

#include "cli_fixture.h"

namespace {

using namespace cli_testing;

// A write past the file size limit (ulimit -f) is refused like any other
// write that fails, not the end of the run: the run goes on to its summary,
// and nothing partial is left, not even an empty key file in the way of the
// next try.
TEST_F(CliTest, FileSizeLimitIsARefusal) {
  SKIP_UNLESS_POSIX_COMMAND("a limit on the size of the files a process writes (RLIMIT_FSIZE)");
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's runtime writes a file of its own before the command starts, "
                  "and the limit ends it there";
#endif
  WriteBytes(Path("src/a"), RandomBytes(rng_, 100));
  WriteBytes(Path("src/big"), RandomBytes(rng_, 5000));  // sealed, 5,024 bytes: past the limit
  WriteBytes(Path("src/z"), RandomBytes(rng_, 1000));    // after the one refused
  const struct {
    std::vector<std::string> args;
    rlim_t limit;
    bool reportToFile;  // standard output to the file "report", under the limit too
    std::string message;
    const char* summary;         // nullptr: none
    std::set<std::string> left;  // everything in the test folder but src after it
    bool againSucceeds;          // the same, without the limit
  } cases[] = {
      {{"seal", "--out", "out", "src"},
       4096,
       false,
       std::string("refused out/src/big: ") + refusal::kCannotBeWritten + "File too large\n",
       "sealed 2 files (1,100 bytes), refused 1\n",
       {"out", "out/src", "out/src/a", "out/src/z"},
       false},
      {{"seal", "src/big", "big.sealed"},
       4096,
       false,
       std::string("big.sealed: ") + refusal::kCannotBeWritten + "File too large",
       nullptr,
       {},
       true},
      {{"keygen", "app.key"}, 0, false, "app.key: File too large\n", nullptr, {}, true},
      {{"--version"},
       0,
       true,
       "cannot write the report: File too large\n",
       nullptr,
       {"report"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() != "src") fs::remove_all(entry.path());
    }
    CommandSetup setup;
    setup.fileSizeLimit = c.limit;
    setup.err = {Stream::kPipe, {}};
    if (c.reportToFile) setup.out = {Stream::kPath, Path("report").string()};
    const CommandRun run = Finish(Start(c.args, setup));
    EXPECT_RUN(run, 1, c.message);
    if (c.summary != nullptr) {
      EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
    }
    std::set<std::string> left = Everything("");
    for (auto at = left.begin(); at != left.end();) {
      at = at->rfind("src", 0) == 0 ? left.erase(at) : std::next(at);
    }
    EXPECT_EQ(left, c.left);
    for (const std::string& name : left) {
      if (name.rfind("out/src/", 0) != 0) continue;
      const uintmax_t source = fs::file_size(Path("src") / fs::path(name).filename());
      EXPECT_EQ(fs::file_size(Path(name)), SealedSize(source)) << name;
    }
    if (c.reportToFile) {
      EXPECT_EQ(fs::file_size(Path("report")), 0u);
    }
    if (c.againSucceeds) {
      EXPECT_EQ(Command(c.args).status, 0) << "a retry is refused";
    }
  }
}

// Folders made for a file whose write then fails are removed again, deepest
// first, up to the first that holds a file or was there before the run;
// so is the output folder when the run made it and wrote nothing. Here a
// file size limit makes every large file fail.
TEST_F(CliTest, FoldersOfFailedFilesAreRemoved) {
  SKIP_UNLESS_POSIX_COMMAND("a limit on the size of the files a process writes (RLIMIT_FSIZE)");
  WriteBytes(Path("src/d1/g"), RandomBytes(rng_, 100));
  WriteBytes(Path("src/d1/d2/big"), RandomBytes(rng_, 5000));
  WriteBytes(Path("src/e1/e2/big"), RandomBytes(rng_, 5000));
  WriteBytes(Path("src/h/big"), RandomBytes(rng_, 5000));
  WriteBytes(Path("bigs/big"), RandomBytes(rng_, 5000));
  WriteBytes(Path("bigs/deep/big"), RandomBytes(rng_, 5000));
  const struct {
    const char* name;
    std::vector<std::string> before;  // folders made before the run
    std::string out, source;
    const char* summary;
    const char* looked;          // the folder looked into after the run
    std::set<std::string> left;  // what is in it then
    bool gone;                   // it is not there at all
  } cases[] = {
      {"a folder with a file done stays",
       {},
       "out",
       "src",
       "sealed 1 file (100 bytes), refused 3",
       "out",
       {"src", "src/d1", "src/d1/g"},
       false},
      {"the output folder that the run made, and the folder above it",
       {},
       "new/out",
       "bigs",
       "sealed 0 files (0 bytes), refused 2",
       "new",
       {},
       true},
      {"the output folder that was there stays",
       {"kept"},
       "kept",
       "bigs",
       "sealed 0 files (0 bytes), refused 2",
       "kept",
       {},
       false},
      {"a folder that was there stays",
       {"kept/bigs"},
       "kept",
       "bigs",
       "sealed 0 files (0 bytes), refused 2",
       "kept",
       {"bigs"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Path("out"));
    fs::remove_all(Path("new"));
    fs::remove_all(Path("kept"));
    for (const std::string& folder : c.before) fs::create_directories(Path(folder));
    CommandSetup setup;
    setup.fileSizeLimit = 4096;
    setup.err = {Stream::kPipe, {}};
    const CommandRun run = Finish(Start({"seal", "--out", c.out, c.source}, setup));
    EXPECT_RUN(run, 1, c.summary);
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(fs::exists(Path(c.looked)), !c.gone);
    EXPECT_EQ(Everything(c.looked), c.left);
  }
}

}  // namespace
