// Runs that bring an output folder up to date: --update, which leaves a
// result as new as its source alone; --delete, which removes from the
// copies of the folders walked what no source maps to; --dry-run, which
// tells what a run would do and changes nothing; and --verbose, which tells
// each file.

#include "cli_fixture.h"

namespace {

using namespace cli_testing;

// |path|'s modification time, |seconds| and |nanoseconds|, the link itself
// for a link.
void SetModified(const fs::path& path, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Every name under |folder| (the folder itself included) with what it is,
// its size, its target for a link, and its modification time to the
// nanosecond: two listings are equal only when nothing was touched.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> found;
  if (!fs::exists(fs::symlink_status(folder))) return found;
  const auto describe = [](const fs::path& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return std::string("gone");
    std::string text = std::to_string(status.st_mode) + " " + std::to_string(status.st_size) + " " +
                       std::to_string(status.st_mtim.tv_sec) + "." +
                       std::to_string(status.st_mtim.tv_nsec);
    if (S_ISLNK(status.st_mode)) text += " -> " + fs::read_symlink(path).string();
    if (S_ISREG(status.st_mode)) text += " " + Hex(ReadBytes(path));
    return text;
  };
  found["."] = describe(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    found[fs::relative(entry.path(), folder).string()] = describe(entry.path());
  }
  return found;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CliUpdateTest : public CliTest {
 protected:
  // Whether the sealed file |sealed| opens to exactly |expected|.
  bool OpensTo(const std::string& sealed, const Bytes& expected) {
    fs::remove(Path("check.out"));
    const CommandRun run = Command({"open", sealed, "check.out"});
    return run.status == 0 && ReadBytes(Path("check.out")) == expected;
  }
};

// A destination is replaced only when its source is newer, to the
// nanosecond (on Windows, to its 100 ns); one as new or newer is left alone
// and counted up to date. A destination time that ends in zeros is taken as
// kept to that step, as a coarser file system keeps the times -p gives.
TEST_F(CliUpdateTest, UpdateComparesModificationTimes) {
  const long tick = command_under_test::WindowsCommand() ? 100 : 1;  // the finest time kept
  const Bytes stale = {'s', 't', 'a', 'l', 'e'};
  const struct {
    const char* name;
    long destinationNanoseconds;  // the source's are 500
    bool replaced;
  } cases[] = {
      {"equal", 500, false},
      {"older-by-a-tick", 500 - tick, true},
      {"newer-by-a-tick", 500 + tick, false},
      {"older-by-seconds", -1, true},
      // What -p leaves on a file system that keeps whole seconds (ext3, say):
      // the source's time cut to its second, which is no older result.
      {"kept-to-the-second", 0, false},
  };
  std::map<std::string, Bytes> sources;
  for (const auto& c : cases) {
    sources[c.name] = RandomBytes(rng_, 40);
    WriteBytes(Path(std::string("src/") + c.name), sources[c.name]);
    WriteBytes(Path(std::string("out/src/") + c.name), stale);
    SetModified(Path(std::string("src/") + c.name), 1700000000, 500);
    if (c.destinationNanoseconds < 0) {
      SetModified(Path(std::string("out/src/") + c.name), 1600000000, 0);
    } else {
      SetModified(Path(std::string("out/src/") + c.name), 1700000000, c.destinationNanoseconds);
    }
  }
  const CommandRun run = Command({"seal", "-u", "--out", "out", "src"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("sealed 2 files (80 bytes), up to date 3, refused 0"), std::string::npos)
      << run.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string result = std::string("out/src/") + c.name;
    if (c.replaced) {
      EXPECT_TRUE(OpensTo(result, sources[c.name]));
    } else {
      EXPECT_EQ(ReadBytes(Path(result)), stale);
    }
  }

  // The SOURCE DESTINATION form compares the same way.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("one file, ") + c.name);
    const std::string result = std::string("one-") + c.name;
    WriteBytes(Path(result), stale);
    SetModified(Path(result), c.destinationNanoseconds < 0 ? 1600000000 : 1700000000,
                c.destinationNanoseconds < 0 ? 0 : c.destinationNanoseconds);
    const CommandRun one = Command({"seal", "-v", "-u", std::string("src/") + c.name, result});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, c.replaced ? std::string("replaced src/") + c.name + " -> " + result + "\n"
                                  : "up to date " + result + "\n");
    if (c.replaced) {
      EXPECT_TRUE(OpensTo(result, sources[c.name]));
    } else {
      EXPECT_EQ(ReadBytes(Path(result)), stale);
    }
  }
}

// Destinations that are not there are written as usual: a missing file, a
// missing folder of results, a missing output folder; and with -p the
// results take their sources' times, so that the second run over an
// unchanged tree finds every one up to date, and writes nothing.
TEST_F(CliUpdateTest, UpdateWritesWhatIsMissingAndThenNothing) {
  std::map<std::string, Bytes> files = {
      {"src/a", RandomBytes(rng_, 10)},
      {"src/deep/b", RandomBytes(rng_, 20)},
      {"src/deep/er/c", RandomBytes(rng_, 30)},
  };
  for (const auto& [name, content] : files) WriteBytes(Path(name), content);
  WriteBytes(Path("loose"), RandomBytes(rng_, 5));

  const CommandRun first = Command({"seal", "-u", "-p", "--out", "out", "src", "loose"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("sealed 4 files (65 bytes), up to date 0, refused 0"), std::string::npos)
      << first.err;
  for (const auto& [name, content] : files) EXPECT_TRUE(OpensTo("out/" + name, content)) << name;

  const auto before = Snapshot(Path("out"));
  const CommandRun second = Command({"seal", "-u", "-p", "--out", "out", "src", "loose"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("sealed 0 files (0 bytes), up to date 4, refused 0"), std::string::npos)
      << second.err;
  EXPECT_EQ(Snapshot(Path("out")), before);

  // A folder of results gone: everything below it is done again, the rest
  // is still up to date.
  fs::remove_all(Path("out/src/deep"));
  const CommandRun third = Command({"seal", "-u", "-p", "--out", "out", "src", "loose"});
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_NE(third.err.find("sealed 2 files (50 bytes), up to date 2, refused 0"), std::string::npos)
      << third.err;
  EXPECT_TRUE(OpensTo("out/src/deep/er/c", files["src/deep/er/c"]));

  // Opening goes the same way.
  EXPECT_EQ(Command({"open", "-u", "-p", "--out", "opened", "out/src"}).status, 0);
  const CommandRun reopen = Command({"open", "-u", "-p", "--out", "opened", "out/src"});
  EXPECT_NE(reopen.err.find("opened 0 files (0 bytes), up to date 3, refused 0"), std::string::npos)
      << reopen.err;
}

// What is at a destination that is no file is never up to date: it goes on
// to be refused as it would be without --update.
TEST_F(CliUpdateTest, UpdateRefusesWhatIsNoResult) {
  SKIP_UNDER_WINE("Wine shows a link to a file as the file it names");
  WriteBytes(Path("src/folder-there"), RandomBytes(rng_, 10));
  WriteBytes(Path("src/link-there"), RandomBytes(rng_, 10));
  WriteBytes(Path("elsewhere"), {'k', 'e', 'e', 'p'});
  fs::create_directories(Path("out/src/folder-there"));
  fs::create_symlink(Path("elsewhere"), Path("out/src/link-there"));
  const CommandRun run = Command({"seal", "-u", "--out", "out", "src"});
  EXPECT_RUN(run, 1, std::string("refused out/src/folder-there: ") + refusal::kIsFolder);
  EXPECT_NE(run.err.find(std::string("refused out/src/link-there: ") + refusal::kLinkInOutput),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadBytes(Path("elsewhere")), Bytes({'k', 'e', 'e', 'p'}));
}

// The options that do not go together, and --delete without --out.
TEST_F(CliUpdateTest, UsageErrors) {
  WriteBytes(Path("a"), RandomBytes(rng_, 3));
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"seal", "-u", "--skip-existing", "--out", "out", "a"}, "--update and --skip-existing"},
      {{"open", "--update", "--skip-existing", "a", "b"}, "--update and --skip-existing"},
      {{"seal", "--delete", "a", "b"}, "--delete goes with --out only"},
      {{"seal", "-v", "-q", "--out", "out", "a"}, "--verbose and --quiet"},
      {{"verify", "-n", "a"}, "unknown option -n"},
      {{"verify", "--delete", "a"}, "unknown option --delete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    EXPECT_RUN(Command(c.args), 2, c.message);
  }
  EXPECT_FALSE(fs::exists(Path("out")));
  EXPECT_FALSE(fs::exists(Path("b")));
}

// A destination that exists is refused, saying each way out.
TEST_F(CliUpdateTest, ExistsNamesEachWayOut) {
  WriteBytes(Path("a"), RandomBytes(rng_, 3));
  WriteBytes(Path("out/a"), RandomBytes(rng_, 3));
  for (const auto& args : {std::vector<std::string>{"seal", "--out", "out", "a"},
                           std::vector<std::string>{"seal", "a", "out/a"}}) {
    const CommandRun run = Command(args);
    EXPECT_RUN(run, 1, "out/a: already exists (use --force, --skip-existing or --update)");
  }
}

// --delete removes, from the copies of the folders walked, the files that no
// source maps to and then the folders left empty, deepest first, each told;
// never anything in the output folder itself or in a folder not walked;
// and a link in a copy goes as a link, its target untouched.
TEST_F(CliUpdateTest, DeleteRemovesWhatNoSourceMapsTo) {
  // Wine shows a link to a file as the file it names; and on Windows a file
  // named like a temporary is a leftover, which any run clears.
  const bool posix = !command_under_test::WindowsCommand();
  const Bytes kept = {'k', 'e', 'p', 't'};
  WriteBytes(Path("assets/a"), RandomBytes(rng_, 10));
  WriteBytes(Path("assets/sub/b"), RandomBytes(rng_, 10));
  WriteBytes(Path("loose"), RandomBytes(rng_, 10));
  ASSERT_EQ(Command({"seal", "--out", "sealed", "assets", "loose"}).status, 0);

  WriteBytes(Path("sealed/assets/gone"), kept);
  WriteBytes(Path("sealed/assets/old/deeper/x"), kept);
  WriteBytes(Path("sealed/assets/old/y"), kept);
  WriteBytes(Path("sealed/assets/sub/z"), kept);
  WriteBytes(Path("sealed/own-file"), kept);      // in the output folder itself
  WriteBytes(Path("sealed/not-walked/w"), kept);  // a copy of nothing walked now
  WriteBytes(Path("outside/target"), kept);
  WriteBytes(Path("outside/folder/t"), kept);
  std::set<std::string> left = {"assets", "assets/a", "assets/sub", "assets/sub/b",
                                "loose",  "own-file", "not-walked", "not-walked/w"};
  if (posix) {
    WriteBytes(Path("sealed/assets/.encryption-1-1.tmp"), kept);
    left.insert("assets/.encryption-1-1.tmp");
    fs::create_symlink(Path("outside/target"), Path("sealed/assets/sub/link"));
    fs::create_symlink(Path("outside/folder"), Path("sealed/assets/folder-link"));
  }

  const CommandRun run = Command({"seal", "-u", "--delete", "--out", "sealed", "assets", "loose"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> removed;
  if (posix) removed.push_back("removed sealed/assets/folder-link");
  for (const char* line : {"removed sealed/assets/gone", "removed sealed/assets/old/deeper/x",
                           "removed sealed/assets/old/deeper/", "removed sealed/assets/old/y",
                           "removed sealed/assets/old/"}) {
    removed.push_back(line);
  }
  if (posix) removed.push_back("removed sealed/assets/sub/link");
  removed.push_back("removed sealed/assets/sub/z");
  EXPECT_EQ(Lines(run.out), removed);
  EXPECT_NE(run.err.find("sealed 0 files (0 bytes), up to date 3, removed " +
                         std::to_string(removed.size()) + ", refused 0"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Everything("sealed"), left);
  EXPECT_EQ(ReadBytes(Path("outside/target")), kept);
  EXPECT_EQ(ReadBytes(Path("outside/folder/t")), kept);

  // A file named on the command line has no copy folder: nothing beside
  // its result goes.
  const CommandRun file = Command({"seal", "-u", "--delete", "--out", "sealed", "loose"});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_TRUE(fs::exists(Path("sealed/own-file")));
  EXPECT_TRUE(fs::exists(Path("sealed/assets/a")));
}

// Two folders of one name, named by two paths, share their copy: the
// names of either are kept.
TEST_F(CliUpdateTest, DeleteKeepsTheNamesOfEveryFolderOfOneCopy) {
  WriteBytes(Path("one/data/a"), RandomBytes(rng_, 5));
  WriteBytes(Path("two/data/b"), RandomBytes(rng_, 5));
  WriteBytes(Path("out/data/c"), RandomBytes(rng_, 5));
  const CommandRun run = Command({"seal", "--delete", "--out", "out", "one/data", "two/data"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "removed out/data/c\n");
  EXPECT_EQ(Everything("out"), (std::set<std::string>{"data", "data/a", "data/b"}));
}

// A source left out by --exclude maps to nothing: its old result goes,
// and so does an excluded folder's copy. A source refused this time (too
// large to seal) still maps to its result, which stays as it was.
TEST_F(CliUpdateTest, DeleteRemovesTheResultsOfExcludedSourcesAlone) {
  WriteBytes(Path("assets/a.dat"), RandomBytes(rng_, 10));
  WriteBytes(Path("assets/b.log"), RandomBytes(rng_, 10));
  WriteBytes(Path("assets/cache/c.dat"), RandomBytes(rng_, 10));
  WriteBytes(Path("assets/big.dat"), RandomBytes(rng_, 10));
  ASSERT_EQ(Command({"seal", "--out", "sealed", "assets"}).status, 0);
  const Bytes oldBig = ReadBytes(Path("sealed/assets/big.dat"));
  WriteBytes(Path("assets/big.dat"), RandomBytes(rng_, static_cast<size_t>(kLargestSource) + 1));

  const CommandRun run = Command({"seal", "-u", "--delete", "--exclude", "*.log", "--exclude",
                                  "cache", "--out", "sealed", "assets"});
  EXPECT_EQ(run.status, 1) << run.err;  // big.dat is refused
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"removed sealed/assets/b.log",
                                                      "removed sealed/assets/cache/c.dat",
                                                      "removed sealed/assets/cache/"}));
  EXPECT_EQ(Everything("sealed"),
            (std::set<std::string>{"assets", "assets/a.dat", "assets/big.dat"}));
  EXPECT_EQ(ReadBytes(Path("sealed/assets/big.dat")), oldBig);
}

// -n tells what would be done and touches nothing: not a byte, not a time,
// not a folder made for --out. Sources are read all the same, so that what
// would be refused is told, and the exit status is the real run's.
TEST_F(CliUpdateTest, DryRunChangesNothing) {
  WriteBytes(Path("src/new"), RandomBytes(rng_, 10));
  WriteBytes(Path("src/newer"), RandomBytes(rng_, 11));
  WriteBytes(Path("src/older"), RandomBytes(rng_, 12));
  WriteBytes(Path("src/fresh/deep"), RandomBytes(rng_, 13));
  WriteBytes(Path("src/too-large"), RandomBytes(rng_, kLargestSource + 1));
  WriteBytes(Path("out/src/newer"), {'n'});
  WriteBytes(Path("out/src/older"), {'o'});
  WriteBytes(Path("out/src/extra/e"), {'e'});
  SetModified(Path("src/newer"), 1700000000, 0);
  SetModified(Path("out/src/newer"), 1600000000, 0);
  SetModified(Path("src/older"), 1600000000, 0);
  SetModified(Path("out/src/older"), 1700000000, 0);

  const auto sources = Snapshot(Path("src"));
  const auto results = Snapshot(Path("out"));
  const CommandRun run = Command({"seal", "-n", "-u", "--delete", "--out", "out", "src"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "would seal src/fresh/deep -> out/src/fresh/deep",
                                "would seal src/new -> out/src/new",
                                "would replace src/newer -> out/src/newer",
                                "would skip out/src/older (up to date)",
                                "would remove out/src/extra/e",
                                "would remove out/src/extra/",
                            }));
  EXPECT_NE(run.err.find(std::string("refused src/too-large: ") + refusal::kTooLargeToSeal),
            std::string::npos)
      << run.err;
  // A source refused keeps its result: only names that no source has go.
  EXPECT_NE(run.err.find("would seal 3 files (34 bytes), up to date 1, would remove 2, refused 1"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Snapshot(Path("src")), sources);
  EXPECT_EQ(Snapshot(Path("out")), results);

  // Without -u, what exists would be refused; --skip-existing would skip it.
  const CommandRun plain = Command({"seal", "-n", "--out", "out/src", "src/newer", "src/new"});
  EXPECT_RUN(plain, 1, std::string("refused out/src/newer: ") + refusal::kExists);
  EXPECT_EQ(plain.out, "would seal src/new -> out/src/new\n");
  const CommandRun skip = Command({"seal", "-n", "--skip-existing", "--out", "out", "src"});
  EXPECT_NE(skip.out.find("would skip out/src/newer (exists)\n"), std::string::npos) << skip.out;
  EXPECT_EQ(Snapshot(Path("out")), results);

  // With nothing there, no output folder is made, nor the file of the
  // SOURCE DESTINATION form.
  const CommandRun none = Command({"seal", "-n", "--out", "nowhere/made", "src/new"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "would seal src/new -> nowhere/made/new\n");
  EXPECT_NE(none.err.find("would seal 1 file (10 bytes), refused 0"), std::string::npos)
      << none.err;
  EXPECT_FALSE(fs::exists(Path("nowhere")));
  const CommandRun one = Command({"seal", "-n", "src/new", "one.sealed"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "would seal src/new -> one.sealed\n");
  EXPECT_FALSE(fs::exists(Path("one.sealed")));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } ones[] = {
      {{"seal", "-n", "src/new", "out/src/older"}, 1, ""},
      {{"seal", "-n", "-f", "src/new", "out/src/older"},
       0,
       "would replace src/new -> out/src/older\n"},
      {{"seal", "-n", "--skip-existing", "src/new", "out/src/older"},
       0,
       "would skip out/src/older (exists)\n"},
      {{"seal", "-n", "-u", "src/older", "out/src/older"},
       0,
       "would skip out/src/older (up to date)\n"},
      {{"seal", "-n", "-u", "src/newer", "out/src/newer"},
       0,
       "would replace src/newer -> out/src/newer\n"},
      {{"seal", "-n", "src/new", "missing-folder/x"}, 1, ""},
  };
  for (const auto& c : ones) {
    SCOPED_TRACE(c.args[2] + " " + c.args.back());
    const CommandRun single = Command(c.args);
    EXPECT_EQ(single.status, c.status) << single.err;
    EXPECT_EQ(single.out, c.out);
  }
  EXPECT_FALSE(fs::exists(Path("missing-folder")));
  EXPECT_EQ(Snapshot(Path("out")), results);

  // Opening reads and opens each file, and tells what would not open.
  WriteBytes(Path("junk/j"), RandomBytes(rng_, 40));
  const CommandRun open = Command({"open", "-n", "--out", "opened", "junk"});
  EXPECT_RUN(open, 1, std::string("refused junk/j: ") + refusal::kNotSealed);
  EXPECT_FALSE(fs::exists(Path("opened")));

  // And the removals a dry run lists are the real run's.
  fs::remove(Path("src/too-large"));
  const CommandRun listed = Command({"seal", "-n", "-u", "--delete", "--out", "out", "src"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  const CommandRun real = Command({"seal", "-u", "--delete", "--out", "out", "src"});
  EXPECT_EQ(real.status, 0) << real.err;
  std::vector<std::string> wouldRemove, removed;
  for (const std::string& line : Lines(listed.out)) {
    if (line.starts_with("would remove ")) wouldRemove.push_back(line.substr(6));
  }
  for (const std::string& line : Lines(real.out)) {
    if (line.starts_with("removed ")) removed.push_back("remove " + line.substr(8));
  }
  EXPECT_EQ(wouldRemove,
            (std::vector<std::string>{"remove out/src/extra/e", "remove out/src/extra/"}));
  EXPECT_EQ(removed, wouldRemove);
}

// -v tells each file, in the walk's order whatever order the workers end
// in; without it, standard output stays empty.
TEST_F(CliUpdateTest, VerboseLinesComeInTheWalksOrder) {
  constexpr int kCount = 300;
  std::vector<std::string> expected;
  for (int i = 0; i < kCount; ++i) {
    // Sizes that make some files much slower than their neighbours.
    WriteBytes(Path("src/" + Numbered(i)), RandomBytes(rng_, i % 7 == 0 ? kLargestSource : 10));
    expected.push_back("sealed src/" + Numbered(i) + " -> out/src/" + Numbered(i));
  }
  WriteBytes(Path("out/src/" + Numbered(5)), {'x'});
  expected[5] = "replaced src/" + Numbered(5) + " -> out/src/" + Numbered(5);
  const CommandRun run = Command({"seal", "-v", "-f", "-j", "4", "--out", "out", "src"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out), expected);

  std::vector<std::string> skipped;
  for (int i = 0; i < kCount; ++i)
    skipped.push_back("skipped out/src/" + Numbered(i) + " (exists)");
  const CommandRun again =
      Command({"seal", "--verbose", "--skip-existing", "-j", "4", "--out", "out", "src"});
  EXPECT_EQ(Lines(again.out), skipped);

  const CommandRun quiet = Command({"seal", "-f", "-j", "4", "--out", "out", "src"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
}

}  // namespace
