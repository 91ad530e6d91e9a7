// Runs of the `encryption` command over many files: several workers at
// once, resumed runs, the modes and times that results keep.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>

#include "cli_fixture.h"

namespace {

using namespace cli_testing;

// The permission bits of |path|.
mode_t ModeOf(const fs::path& path) {
  struct stat status = {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

timespec ModifiedAt(const fs::path& path) {
  struct stat status = {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mtim;
}

// Sets the umask for the commands started while it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(umask(mask)) {}
  ~Umask() { umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

class CliRunTest : public CliTest {
 protected:
  // A tree of sources: files of every size class in nested folders, with
  // some that a run refuses (too large, a link not followed).
  void MakeTree(const std::string& root, int files) {
    for (int i = 0; i < files; ++i) {
      const std::string folder = root + "/" + std::to_string(i % 7) + "/" + std::to_string(i % 3);
      const size_t size = i % 11 == 0 ? 0 : static_cast<size_t>(rng_() % (kLargestSource + 1));
      WriteBytes(Path(folder + "/" + Numbered(i)), RandomBytes(rng_, size));
    }
    WriteBytes(Path(root + "/large"), RandomBytes(rng_, kLargestSource + 1));
    // Wine shows a link to a file as the file it names: for the Windows
    // command there, the large file alone is refused.
    if (!command_under_test::WindowsCommand()) {
      fs::create_symlink("0/0/" + Numbered(0), Path(root + "/link"));
    }
  }
};

TEST_F(CliRunTest, ManyWorkersGiveTheBytesAndReportOfOne) {
  MakeTree("src", 300);
  const CommandRun one = Command({"seal", "-j", "1", "--out", "one", "src"});
  EXPECT_EQ(one.status, 1) << one.err;  // the large file and the link are refused
  const auto sealed = Contents("one");
  EXPECT_EQ(sealed.size(), 300u);
  for (const char* jobs : {"2", "8", "64"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    fs::remove_all(Path("many"));
    const CommandRun many = Command({"seal", "-j", jobs, "--out", "many", "src"});
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(Contents("many"), sealed);
    // What the run tells comes out in the walk's order, whatever order the
    // workers finish in.
    EXPECT_EQ(many.err, one.err);
  }
  // And back: opened by many, the sources again.
  const CommandRun opened = Command({"open", "-j", "8", "--out", "opened", "one/src"});
  EXPECT_EQ(opened.status, 0) << opened.err;
  fs::remove(Path("src/large"));
  fs::remove(Path("src/link"));
  EXPECT_EQ(Contents("opened/src"), Contents("src"));
  const CommandRun verified = Command({"verify", "-j", "8", "one"});
  const CommandRun verifiedByOne = Command({"verify", "-j", "1", "one"});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.out, verifiedByOne.out);
}

TEST_F(CliRunTest, SkipExistingResumesARunCutShort) {
  MakeTree("src", 120);
  fs::remove(Path("src/large"));
  fs::remove(Path("src/link"));
  ASSERT_EQ(Command({"seal", "--out", "whole", "src"}).status, 0);
  const auto expected = Contents("whole");

  // A run cut short left some results and not others; one it left holds
  // other bytes (written by someone else since), and is kept as it is.
  ASSERT_EQ(Command({"seal", "--out", "out", "src"}).status, 0);
  int removed = 0;
  for (const auto& [name, bytes] : expected) {
    if (fs::is_regular_file(Path("out/" + name)) && std::hash<std::string>{}(name) % 2 == 0) {
      fs::remove(Path("out/" + name));
      ++removed;
    }
  }
  ASSERT_GT(removed, 10);
  std::string kept;
  for (const auto& [name, bytes] : expected) {
    if (fs::exists(Path("out/" + name))) kept = name;
  }
  ASSERT_FALSE(kept.empty());
  WriteBytes(Path("out/" + kept), {'m', 'i', 'n', 'e'});

  const CommandRun resumed = Command({"seal", "--skip-existing", "--out", "out", "src"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("sealed " + WithCommas(static_cast<size_t>(removed))),
            std::string::npos)
      << resumed.err;
  EXPECT_NE(resumed.err.find("skipped " + WithCommas(120 - static_cast<size_t>(removed))),
            std::string::npos)
      << resumed.err;
  auto found = Contents("out");
  EXPECT_EQ(found[kept], Hex(Bytes{'m', 'i', 'n', 'e'}));
  found[kept] = expected.at(kept);
  EXPECT_EQ(found, expected);

  // Without the option, what exists is refused; with it, when all is done,
  // there is nothing to do, and that is success.
  EXPECT_EQ(Command({"seal", "--out", "out", "src"}).status, 1);
  const CommandRun nothing = Command({"seal", "--skip-existing", "--out", "out", "src"});
  EXPECT_EQ(nothing.status, 0) << nothing.err;
  EXPECT_NE(nothing.err.find("skipped 120"), std::string::npos) << nothing.err;
  // The one-file form skips too.
  const CommandRun one =
      Command({"seal", "--skip-existing", "src/0/0/" + Numbered(0), "out/" + kept});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(ReadBytes(Path("out/" + kept)), (Bytes{'m', 'i', 'n', 'e'}));
}

TEST_F(CliRunTest, ResultsKeepTheSourcesModeAndWithPreserveTheirTimes) {
  SKIP_UNLESS_POSIX_COMMAND("file modes and the umask");
  const Umask mask(027);
  const mode_t modes[] = {0600, 0640, 0644, 0755, 0700, 0444, 0666};
  for (size_t i = 0; i < std::size(modes); ++i) {
    const fs::path file = Path("src/" + Numbered(static_cast<int>(i)));
    WriteBytes(file, RandomBytes(rng_, 100 + i));
    ASSERT_EQ(chmod(file.c_str(), modes[i]), 0);
  }
  // An hour and a half ago, to the nanosecond.
  timeval now;
  gettimeofday(&now, nullptr);
  const timespec past = {now.tv_sec - 5400, 123456789};
  const timespec times[2] = {past, past};
  for (size_t i = 0; i < std::size(modes); ++i) {
    ASSERT_EQ(utimensat(AT_FDCWD, Path("src/" + Numbered(static_cast<int>(i))).c_str(), times, 0),
              0);
  }
  ASSERT_EQ(Command({"seal", "--out", "plain", "src"}).status, 0);
  ASSERT_EQ(Command({"seal", "-p", "--out", "kept", "src"}).status, 0);
  ASSERT_EQ(Command({"seal", "--preserve", "src/" + Numbered(3), "one.sealed"}).status, 0);
  for (size_t i = 0; i < std::size(modes); ++i) {
    SCOPED_TRACE(Numbered(static_cast<int>(i)));
    const std::string name = "src/" + Numbered(static_cast<int>(i));
    EXPECT_EQ(ModeOf(Path("plain/" + name)), modes[i] & ~mode_t{027});
    EXPECT_EQ(ModeOf(Path("kept/" + name)), modes[i] & ~mode_t{027});
    EXPECT_GT(ModifiedAt(Path("plain/" + name)).tv_sec, past.tv_sec + 3600);
    EXPECT_EQ(ModifiedAt(Path("kept/" + name)).tv_sec, past.tv_sec);
    EXPECT_EQ(ModifiedAt(Path("kept/" + name)).tv_nsec, past.tv_nsec);
  }
  EXPECT_EQ(ModeOf(Path("one.sealed")), 0755 & ~mode_t{027});
  EXPECT_EQ(ModifiedAt(Path("one.sealed")).tv_sec, past.tv_sec);
  // Opened again, the mode comes along as well.
  ASSERT_EQ(Command({"open", "--out", "opened", "kept/src"}).status, 0);
  EXPECT_EQ(ModeOf(Path("opened/src/" + Numbered(3))), 0755 & ~mode_t{027});

  // A destination that is replaced keeps its own mode, as a copy over it does.
  ASSERT_EQ(chmod(Path("plain/src/" + Numbered(0)).c_str(), 0604), 0);
  ASSERT_EQ(Command({"seal", "--force", "--out", "plain", "src"}).status, 0);
  EXPECT_EQ(ModeOf(Path("plain/src/" + Numbered(0))), 0604u);
}

// With --preserve the folders that a run makes keep their source folders'
// times too, set once their files are all named; a folder that was there
// keeps its own, and without the option every folder is as new as its files.
TEST_F(CliRunTest, FoldersMadeWithPreserveKeepTheirSourcesTimes) {
  const std::vector<std::string> folders = {"src", "src/a", "src/a/b", "src/a/b/c", "src/empty"};
  for (const char* folder : {"src/one", "src/a/two", "src/a/b/three", "src/a/b/c/four"}) {
    WriteBytes(Path(folder), RandomBytes(rng_, 10));
  }
  fs::create_directories(Path("src/empty"));
  timeval now;
  gettimeofday(&now, nullptr);
  // Deepest first, as setting a folder's times changes none above it; each
  // an hour apart, to the 100 nanoseconds that Windows keeps.
  for (size_t i = folders.size(); i-- > 0;) {
    const timespec past = {now.tv_sec - 3600 * static_cast<time_t>(i + 2),
                           123456700 + 100 * static_cast<long>(i)};
    const timespec times[2] = {past, past};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(folders[i]).c_str(), times, 0), 0);
  }
  const auto before = [&](const std::string& folder) { return ModifiedAt(Path(folder)); };
  std::map<std::string, timespec> sources;
  for (const std::string& folder : folders) sources[folder] = before(folder);

  fs::create_directories(Path("kept/src/a"));  // there before the run, both: not the run's
  const timespec own = {now.tv_sec - 100, 0};
  const timespec owns[2] = {own, own};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("kept/src/a").c_str(), owns, 0), 0);
  ASSERT_EQ(Command({"seal", "-p", "-j", "4", "--out", "kept", "src"}).status, 0);
  ASSERT_EQ(Command({"seal", "--out", "plain", "src"}).status, 0);
  for (const std::string folder : {"src/a/b", "src/a/b/c"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(ModifiedAt(Path("kept/" + folder)).tv_sec, sources[folder].tv_sec);
    EXPECT_EQ(ModifiedAt(Path("kept/" + folder)).tv_nsec, sources[folder].tv_nsec);
  }
  for (const std::string folder : {"src", "src/a", "src/a/b", "src/a/b/c"}) {
    SCOPED_TRACE(folder);
    EXPECT_GT(ModifiedAt(Path("plain/" + folder)).tv_sec, now.tv_sec - 60);
  }
  EXPECT_GT(ModifiedAt(Path("kept/src")).tv_sec, now.tv_sec - 60);
  EXPECT_GT(ModifiedAt(Path("kept/src/a")).tv_sec, now.tv_sec - 200);
  EXPECT_FALSE(fs::exists(Path("kept/src/empty")));  // no file: no folder
}

TEST_F(CliRunTest, RunsLongerThanOneSyncBatch) {
  // More files than wait for one sync, in one folder and in many.
  constexpr int kFiles = 5000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "src/" + (i % 2 == 0 ? std::string("flat") : std::to_string(i % 97)) +
                             "/" + std::to_string(i);
    WriteBytes(Path(name), Bytes{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
  }
  const CommandRun sealed = Command({"seal", "--out", "out", "src"});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  EXPECT_NE(sealed.err.find("sealed 5,000 files"), std::string::npos) << sealed.err;
  const CommandRun opened = Command({"open", "--out", "back", "out/src"});
  ASSERT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(Contents("back/src"), Contents("src"));
}

}  // namespace

namespace {

TEST_F(CliRunTest, AnOutputFolderMadeInsideASourceIsNotTakenUp) {
  // The run makes the output folder inside the folder it walks, while the
  // workers write there: however the two interleave, no result is sealed
  // again.
  for (int i = 0; i < 400; ++i) WriteBytes(Path("src/" + Numbered(i)), RandomBytes(rng_, 50));
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    fs::remove_all(Path("src/sealed"));
    const CommandRun run = Command({"seal", "-j", jobs, "--out", "src/sealed", "src"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("sealed 400 files"), std::string::npos) << run.err;
    const std::set<std::string> found = Everything("src/sealed");
    EXPECT_EQ(found.size(), 401u);  // src and its files
    EXPECT_EQ(found.count("src/sealed"), 0u);
  }
}

// An output folder inside the folder walked that already holds results, of
// a run before: the walk leaves it out, told by its identity however it is
// named, so that no result is sealed again.
TEST_F(CliRunTest, AnOutputFolderInsideASourceIsLeftOutOfItsWalk) {
  WriteBytes(Path("src/a"), RandomBytes(rng_, 30));
  WriteBytes(Path("src/sub/b"), RandomBytes(rng_, 40));
  ASSERT_EQ(Command({"seal", "--out", "src/sealed", "src"}).status, 0);
  const std::map<std::string, std::string> results = Contents("src/sealed");
  ASSERT_EQ(results.size(), 2u);
  fs::create_directory_symlink("src/sealed", Path("to-sealed"));
  for (const char* out : {"src/sealed", "to-sealed"}) {
    SCOPED_TRACE(std::string("--out ") + out);
    const CommandRun run = Command({"seal", "--force", "--out", out, "src"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("sealed 2 files (70 bytes), refused 0\n"), std::string::npos) << run.err;
    EXPECT_EQ(Everything("src/sealed"),
              (std::set<std::string>{"src", "src/a", "src/sub", "src/sub/b"}));
    EXPECT_EQ(Contents("src/sealed").size(), results.size());
  }
}

// The folders that a run makes, the output folder, those above it and those
// below it, get 0777 less the umask, as mkdir -p makes them.
TEST_F(CliRunTest, FoldersARunMakesTakeTheUmask) {
  SKIP_UNLESS_POSIX_COMMAND("the umask");
  WriteBytes(Path("src/sub/f"), {1});
  for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{0}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    fs::remove_all(Path("new"));
    {
      const Umask set(mask);
      const CommandRun run = Command({"seal", "--out", "new/deeper/out", "src"});
      EXPECT_EQ(run.status, 0) << run.err;
    }
    for (const char* folder :
         {"new", "new/deeper", "new/deeper/out", "new/deeper/out/src", "new/deeper/out/src/sub"}) {
      EXPECT_EQ(ModeOf(Path(folder)), 0777 & ~mask) << folder;
    }
  }
}

}  // namespace

namespace {

TEST_F(CliRunTest, ALowDescriptorLimitIsSharedOut) {
  SKIP_UNLESS_POSIX_COMMAND("a limit on open descriptors (ulimit -n)");
  // A folder per file, so that every file waiting for its turn holds
  // folders open, under a limit that the command cannot raise.
  constexpr int kFiles = 1500;
  for (int i = 0; i < kFiles; ++i) {
    WriteBytes(Path("src/" + Numbered(i % 1000) + "-" + std::to_string(i) + "/file"),
               Bytes{static_cast<uint8_t>(i)});
  }
  for (const int limit : {64, 200, 1024}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    fs::remove_all(Path("out"));
    CommandSetup setup;
    setup.openFileLimit = limit;
    const CommandRun run = Finish(Start({"seal", "-j", "64", "--out", "out", "src"}, setup));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("sealed 1,500 files"), std::string::npos) << run.err;
  }
}

// Under a limit too low for the shares (the standard streams, the output
// folder and a folder or two of the walk take most of it), a run waits for
// descriptors to come free, syncing and naming what it has written, and
// tries again: slower, but every file is done, and told as without it.
TEST_F(CliRunTest, AVeryLowDescriptorLimitSlowsTheRunButEveryFileIsDone) {
  SKIP_UNLESS_POSIX_COMMAND("a limit on open descriptors (ulimit -n)");
  for (const char* folder : {"src/", "src/a/", "src/b/"}) {
    for (int i = 0; i < 40; ++i) WriteBytes(Path(folder + Numbered(i)), RandomBytes(rng_, 100));
  }
  const CommandRun unlimited = Command({"seal", "-j", "1", "--out", "ref", "src"});
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  const auto sealed = Contents("ref");
  ASSERT_EQ(sealed.size(), 120u);
  for (const int limit : {10, 12, 15}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    fs::remove_all(Path("out"));
    CommandSetup setup;
    setup.openFileLimit = limit;
    const CommandRun run = Finish(Start({"seal", "-j", "8", "--out", "out", "src"}, setup));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, unlimited.err);
    EXPECT_EQ(Contents("out/src"), Contents("ref/src"));
  }
}

TEST_F(CliRunTest, SkipExistingSkipsOnlyFiles) {
  SKIP_UNDER_WINE(
      "Wine shows a link to a file as the file it names, and a dangling one as nothing");
  WriteBytes(Path("src/a"), RandomBytes(rng_, 10));
  WriteBytes(Path("src/b"), RandomBytes(rng_, 10));
  fs::create_directories(Path("out/src/a"));  // a folder where a result goes
  fs::create_symlink("elsewhere", Path("out/src/b"));
  const CommandRun run = Command({"seal", "--skip-existing", "--out", "out", "src"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(std::string("out/src/a: ") + refusal::kIsFolder), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("out/src/b: is a link"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("skipped 0, refused 2"), std::string::npos) << run.err;
}

}  // namespace

namespace {

TEST_F(CliRunTest, WhatTheOutputFolderHoldsIsNoDestinationButAFile) {
  SKIP_UNLESS_POSIX_COMMAND("device files");
  // A device node inside the output folder would take the bytes as a link
  // would: refused, even with --force. (Making one needs privilege.)
  WriteBytes(Path("src/null"), RandomBytes(rng_, 10));
  fs::create_directories(Path("out/src"));
  if (mknod(Path("out/src/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << strerror(errno);
  }
  const CommandRun run = Command({"seal", "--force", "--out", "out", "src"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(std::string("out/src/null: ") + refusal::kNotRegular), std::string::npos)
      << run.err;
}

TEST_F(CliRunTest, WhatAKillLeftOfAReplacementIsNoSource) {
  // The hidden temporary that a kill in the midst of a replacement may
  // leave beside a result is left out of walks; a name that merely looks
  // alike is not.
  WriteBytes(Path("src/a"), RandomBytes(rng_, 10));
  WriteBytes(Path("src/.encryption-4242-7.tmp"), RandomBytes(rng_, 10));
  WriteBytes(Path("src/.encryption-notes.tmp"), RandomBytes(rng_, 10));
  const CommandRun run = Command({"seal", "--out", "out", "src"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Everything("out"),
            (std::set<std::string>{"src", "src/a", "src/.encryption-notes.tmp"}));
}

TEST_F(CliRunTest, AFileAndAFolderOfOneDestination) {
  // The first named keeps the destination, file or folder; two folders of
  // one name share it, and a path named twice is told so.
  WriteBytes(Path("a/data/x"), RandomBytes(rng_, 10));
  WriteBytes(Path("b/data/y"), RandomBytes(rng_, 10));
  WriteBytes(Path("c/data"), RandomBytes(rng_, 10));
  const struct {
    std::vector<std::string> paths;
    std::set<std::string> written;
    const char* refusal;
  } cases[] = {
      {{"c/data", "a/data"}, {"data"}, "a/data: has the same destination as c/data"},
      {{"a/data", "c/data"}, {"data", "data/x"}, "c/data: has the same destination as a/data"},
      {{"a/data", "b/data"}, {"data", "data/x", "data/y"}, nullptr},
      {{"a/data", "a/data"}, {"data", "data/x"}, "a/data/x: is named twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths[0] + " " + c.paths[1]);
    fs::remove_all(Path("out"));
    std::vector<std::string> args = {"seal", "--out", "out"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    const CommandRun run = Command(args);
    EXPECT_EQ(run.status, c.refusal == nullptr ? 0 : 1) << run.err;
    if (c.refusal != nullptr) {
      EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
    }
    EXPECT_EQ(Everything("out"), c.written);
  }
}

}  // namespace
