// What a walk leaves out and how verify compares with the originals, through
// the built command: --exclude, --exclude-from, verify --against, files
// named like the command's temporaries, folders refused under verify, and
// sockets as sources.

#include <sys/socket.h>
#include <sys/un.h>

#include "cli_fixture.h"

namespace cli_testing {
namespace {

class CliWalkRulesTest : public CliTest {
 protected:
  void Write(const std::string& name, const std::string& text) {
    WriteBytes(Path(name), Bytes(text.begin(), text.end()));
  }

  // The tree that most cases walk: files at three depths, a folder "cache"
  // at two, a file "cache" too, and a link that a walk refuses.
  void MakeTree() {
    for (const char* name :
         {"src/keep.dat", "src/note.tmp", "src/cache/c.dat", "src/sub/a.dat", "src/sub/b.tmp",
          "src/sub/cache/d.dat", "src/sub/deeper/cache", "src/x.dat.bak"}) {
      Write(name, name);
    }
    fs::create_symlink("../keep.dat", Path("src/cache/link"));
  }

  // A socket bound at |name| in the test folder; it stays after the socket
  // is closed.
  void MakeSocket(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = Path(name).string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
};

struct ExcludeCase {
  std::vector<std::string> patterns;
  std::set<std::string> files;  // the results, below out/src
  int excluded;
  bool cacheWalked;  // src/cache is walked, and its link refused
};

// Each kind of pattern, by what it leaves of the tree. The link in
// src/cache is refused whenever that folder is walked: a case that leaves
// the folder out is a run with no refusal, and exits 0.
TEST_F(CliWalkRulesTest, ExcludedFilesAndFoldersAreLeftOutAndCounted) {
  SKIP_UNLESS_POSIX_COMMAND("symbolic links that any user may make");
  const ExcludeCase cases[] = {
      // A name at any depth: files and folders alike.
      {{"*.tmp"},
       {"keep.dat", "cache/c.dat", "sub/a.dat", "sub/cache/d.dat", "sub/deeper/cache", "x.dat.bak"},
       2,
       true},
      {{"cache"}, {"keep.dat", "note.tmp", "sub/a.dat", "sub/b.tmp", "x.dat.bak"}, 3, false},
      // Folders alone: the file named "cache" stays.
      {{"cache/"},
       {"keep.dat", "note.tmp", "sub/a.dat", "sub/b.tmp", "sub/deeper/cache", "x.dat.bak"},
       2,
       false},
      // A path below the folder named, from its top alone.
      {{"/cache"},
       {"keep.dat", "note.tmp", "sub/a.dat", "sub/b.tmp", "sub/cache/d.dat", "sub/deeper/cache",
        "x.dat.bak"},
       1,
       false},
      {{"sub/*.tmp", "sub/cache"},
       {"keep.dat", "note.tmp", "cache/c.dat", "sub/a.dat", "sub/deeper/cache", "x.dat.bak"},
       2,
       true},
      // Sets, "?", and a "*" that stays inside one name.
      {{"[a-b].*", "?.dat.*"},
       {"keep.dat", "note.tmp", "cache/c.dat", "sub/cache/d.dat", "sub/deeper/cache"},
       3,
       true},
      {{"sub*"}, {"keep.dat", "note.tmp", "cache/c.dat", "x.dat.bak"}, 1, true},
      {{"*/a.dat", "cache/"},
       {"keep.dat", "note.tmp", "sub/b.tmp", "sub/deeper/cache", "x.dat.bak"},
       3,
       false},
  };
  MakeTree();
  for (const ExcludeCase& c : cases) {
    SCOPED_TRACE(c.patterns[0]);
    fs::remove_all(Path("out"));
    std::vector<std::string> args = {"seal", "--out", "out", "src"};
    for (const std::string& pattern : c.patterns) args.insert(args.end(), {"--exclude", pattern});
    const CommandRun run = Command(args);
    std::set<std::string> files;
    for (const auto& [name, bytes] : Contents("out/src")) files.insert(name);
    EXPECT_EQ(files, c.files);
    const bool cacheWalked = c.cacheWalked;
    EXPECT_EQ(run.status, cacheWalked ? 1 : 0) << run.err;
    EXPECT_EQ(run.err.find("src/cache/link") != std::string::npos, cacheWalked) << run.err;
    EXPECT_NE(run.err.find("sealed " + std::to_string(c.files.size()) + " files"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(", refused " + std::string(cacheWalked ? "1" : "0") + ", excluded " +
                           std::to_string(c.excluded) + "\n"),
              std::string::npos)
        << run.err;
  }
}

// A path named on the command line goes by its last name: name patterns
// leave it out, file or folder, and path patterns never match it.
TEST_F(CliWalkRulesTest, PathsNamedOnTheCommandLineAreExcludedByName) {
  Write("a.bak", "a");
  Write("b.dat", "b");
  Write("dir.bak/c.dat", "c");
  Write("top/d.dat", "d");
  const CommandRun run =
      Command({"seal", "--out", "out", "a.bak", "b.dat", "dir.bak", "top", "--exclude", "*.bak",
               "--exclude", "/top", "--exclude", "/b.dat"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("sealed 2 files (2 bytes), refused 0, excluded 2\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(Everything("out"), (std::set<std::string>{"b.dat", "top", "top/d.dat"}));
}

// Patterns match names as the file system tells names apart: byte for byte
// where case counts, in any case on Windows, which takes "A.TMP" and "a.tmp"
// for one name; there, the case of a character past ASCII too ("CAFÉ" is
// "café").
TEST_F(CliWalkRulesTest, PatternsTakeCaseAsTheFileSystemDoes) {
  Write("src/a.tmp", "a");
  Write("src/B.Tmp", "b");
  Write("src/Sub/c", "c");
  Write("src/caf\xc3\xa9.dat", "d");
  Write("src/keep", "e");
  const CommandRun run = Command({"seal", "--out", "out", "src", "--exclude", "*.TMP", "--exclude",
                                  "/sub/c", "--exclude", "CAF\xc3\x89.*"});
  EXPECT_EQ(run.status, 0) << run.err;
  const bool folded = command_under_test::WindowsCommand();
  std::set<std::string> left = {"keep"};
  if (!folded) left.insert({"a.tmp", "B.Tmp", "Sub", "Sub/c", "caf\xc3\xa9.dat"});
  EXPECT_EQ(Everything("out/src"), left);
  EXPECT_NE(run.err.find(folded ? "excluded 4\n" : "excluded 0\n"), std::string::npos) << run.err;
}

// The files verify leaves out are neither checked nor refused; open leaves
// out as seal does.
TEST_F(CliWalkRulesTest, VerifyAndOpenLeaveOutAsSealDoes) {
  Write("src/a.dat", "a");
  Write("src/b.tmp", "b");
  Write("src/c/d.dat", "d");
  ASSERT_EQ(Command({"seal", "--out", "sealed", "src"}).status, 0);
  Write("sealed/src/junk.tmp", "not sealed");

  const CommandRun verify = Command({"verify", "sealed", "--exclude", "*.tmp", "--exclude", "c"});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out,
            "sealed/src/a.dat: opens to 1 byte\n"
            "1 of 1 file opens under this key, excluded 3\n");

  const CommandRun open = Command({"open", "--out", "opened", "sealed/src", "--exclude", "*.tmp"});
  EXPECT_EQ(open.status, 0) << open.err;
  EXPECT_NE(open.err.find("opened 2 files (2 bytes), refused 0, excluded 2\n"), std::string::npos)
      << open.err;
  EXPECT_EQ(Contents("opened/src"),
            (std::map<std::string, std::string>{{"a.dat", Hex({'a'})}, {"c/d.dat", Hex({'d'})}}));
}

// A file of patterns: comments, blank lines and CR LF; one that cannot be
// read is a usage error before anything is done.
TEST_F(CliWalkRulesTest, ExcludeFromTakesAFileOfPatterns) {
  Write("src/a.dat", "a");
  Write("src/b.o", "b");
  Write("src/gen/c.dat", "c");
  Write("src/#d", "d");
  Write("patterns", "# what the build makes\r\n*.o\r\n\r\n/gen\n#d\n");
  const CommandRun run = Command({"seal", "--out", "out", "--exclude-from", "patterns", "src"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("refused 0, excluded 2\n"), std::string::npos) << run.err;
  EXPECT_EQ(Everything("out/src"), (std::set<std::string>{"#d", "a.dat"}));

  for (const std::string file : {"missing", "src"}) {
    SCOPED_TRACE(file);
    const CommandRun refused =
        Command({"seal", "--out", "none", "--exclude-from", file, "--exclude", "x", "src"});
    EXPECT_RUN(refused, 2, "encryption: --exclude-from " + file + ": ");
    EXPECT_NE(refused.err.find("usage: encryption seal"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(Path("none")));
  }
  EXPECT_RUN(Command({"verify", "--exclude-from", "missing", "out"}), 2,
             "--exclude-from missing: no such file");
}

// One SOURCE to one DESTINATION has nothing to leave out.
TEST_F(CliWalkRulesTest, ExcludeGoesWithOut) {
  Write("a.dat", "a");
  for (const std::string option : {"--exclude", "--exclude-from"}) {
    EXPECT_RUN(Command({"seal", option, "a.dat", "a.dat", "b"}), 2, "go with --out FOLDER");
    EXPECT_FALSE(fs::exists(Path("b")));
  }
}

// Each way a sealed file and its original can stand, told and counted;
// any difference is exit status 1.
TEST_F(CliWalkRulesTest, VerifyAgainstComparesEachFileWithItsOriginal) {
  Write("orig/same", "the same bytes");
  Write("orig/first", "abcdef");
  Write("orig/late", "abcdef");
  Write("orig/short", "abc");
  Write("orig/long", "abcdefgh");
  Write("orig/empty", "");
  Write("orig/sub/same", "below");
  Write("orig/sub/gone", "no sealed file");
  Write("orig/alone/x", "a folder with no sealed folder");
  Write("orig/skip.tmp", "left out on this side");
  // No run makes a folder for nothing to seal: none is missed for these.
  fs::create_directories(Path("orig/hollow/er"));
  Write("orig/only/x.tmp", "left out, as all its folder holds");
  ASSERT_EQ(Command({"seal", "--out", "s", "orig"}).status, 0);
  fs::remove_all(Path("s/orig/only"));
  const auto reseal = [&](const std::string& name, const std::string& text) {
    Write("plain", text);
    ASSERT_EQ(Command({"seal", "--force", "plain", "s/orig/" + name}).status, 0);
  };
  reseal("first", "Xbcdef");
  reseal("late", "abcdeX");
  reseal("short", "abcdef");
  reseal("long", "abcdef");
  reseal("extra", "no original");
  reseal("empty", "");
  fs::remove_all(Path("s/orig/sub/gone"));
  fs::remove_all(Path("s/orig/alone"));
  fs::create_directory(Path("s/orig/lost"));
  reseal("lost/y", "a sealed folder with no original folder");

  const CommandRun run = Command({"verify", "--against", "orig", "s/orig", "--exclude", "*.tmp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "encryption: s/orig/extra: has no original orig/extra\n"
            "encryption: s/orig/first: differs from orig/first at byte 0\n"
            "encryption: s/orig/late: differs from orig/late at byte 5\n"
            "encryption: s/orig/long: differs from orig/long: opens to 6 bytes, the original is "
            "8 bytes long\n"
            "encryption: s/orig/lost/y: has no original orig/lost/y\n"
            "encryption: s/orig/short: differs from orig/short: opens to 6 bytes, the original "
            "is 3 bytes long\n"
            "encryption: orig/sub/gone: has no sealed file\n"
            "encryption: orig/alone: has no sealed folder\n");
  EXPECT_EQ(run.out,
            "s/orig/empty: opens to 0 bytes\n"
            "s/orig/same: opens to 14 bytes\n"
            "s/orig/sub/same: opens to 5 bytes\n"
            "9 of 9 files open under this key, excluded 1; 3 the same as their originals, 4 "
            "different, 2 with no original, 2 originals with no sealed file\n");

  // All the same: exit status 0, and no original is missed.
  fs::remove_all(Path("s"));
  ASSERT_EQ(Command({"seal", "--out", "s", "orig"}).status, 0);
  const CommandRun same = Command({"verify", "-q", "--against", "orig", "s/orig"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(same.out,
            "11 of 11 files open under this key; 11 the same as their originals, 0 different, 0 "
            "with no original, 0 originals with no sealed file\n");
}

// A file named on the command line has its original at FOLDER/its-name; no
// folder is walked for it, so no other original is told.
TEST_F(CliWalkRulesTest, VerifyAgainstTakesNamedFilesByTheirNames) {
  Write("orig/a", "a");
  Write("orig/b", "b");
  Write("orig/other", "not asked about");
  fs::create_directories(Path("deep/er"));
  ASSERT_EQ(Command({"seal", "orig/a", "deep/er/a"}).status, 0);
  ASSERT_EQ(Command({"seal", "orig/a", "b"}).status, 0);
  ASSERT_EQ(Command({"seal", "orig/a", "c"}).status, 0);
  const CommandRun run = Command({"verify", "--against", "orig", "deep/er/a", "b", "c"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "encryption: b: differs from orig/b at byte 0\n"
            "encryption: c: has no original orig/c\n");
  EXPECT_EQ(run.out,
            "deep/er/a: opens to 1 byte\n"
            "3 of 3 files open under this key; 1 the same as their originals, 1 different, 1 "
            "with no original, 0 originals with no sealed file\n");
}

// The originals are reached as the walk reaches files: a link below FOLDER,
// to a file or to a folder, is not followed, even to the very original.
TEST_F(CliWalkRulesTest, VerifyAgainstFollowsNoLinkBelowTheFolder) {
  SKIP_UNLESS_POSIX_COMMAND("symbolic links that any user may make");
  Write("real/a", "a");
  Write("real/sub/b", "b");
  ASSERT_EQ(Command({"seal", "--out", "s", "real"}).status, 0);
  fs::create_directory(Path("orig"));
  fs::create_symlink("../real/a", Path("orig/a"));
  fs::create_symlink("../real/sub", Path("orig/sub"));
  const CommandRun run = Command({"verify", "--against", "orig", "s/real"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("s/real/a: cannot be compared with orig/a: " +
                         std::string(refusal::kLinkNotFollowed)),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("s/real/sub/b: cannot be compared with orig/sub/b: orig/sub: " +
                         std::string(refusal::kLinkToFolder)),
            std::string::npos)
      << run.err;
  // The folder named is the user's own path: a link to it is followed.
  fs::create_symlink("real", Path("named"));
  EXPECT_EQ(Command({"verify", "--against", "named", "s/real"}).status, 0);
}

TEST_F(CliWalkRulesTest, VerifyAgainstWantsAFolder) {
  Write("s/a", "not read");
  Write("file", "x");
  EXPECT_RUN(Command({"verify", "--against", "missing", "s"}), 2,
             "--against missing: no such folder");
  EXPECT_RUN(Command({"verify", "--against", "file", "s"}), 2,
             std::string("--against file: ") + refusal::kIsNotFolder);
  EXPECT_RUN(Command({"verify", "--against", "s", "-"}), 2, "not standard input");
  EXPECT_RUN(Command({"seal", "--against", "s", "--out", "o", "s"}), 2, "unknown option");
}

// A user's file named like the command's temporaries is no source, but is
// never passed over in silence.
TEST_F(CliWalkRulesTest, FilesNamedLikeTemporariesAreToldAsSkipped) {
  Write("src/a", "a");
  Write("src/.encryption-1-0.tmp", "the user's own");
  Write("src/sub/.encryption-22-3.tmp", "the user's own");
  const CommandRun run = Command({"seal", "--out", "out", "src"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "encryption: skipped src/.encryption-1-0.tmp: named like the command's temporary "
            "files\n"
            "encryption: skipped src/sub/.encryption-22-3.tmp: named like the command's "
            "temporary files\n"
            "encryption: sealed 1 file (1 byte), skipped 2, refused 0\n");
  EXPECT_EQ(Everything("out/src"), (std::set<std::string>{"a"}));
  // Still the user's: left as it was.
  EXPECT_EQ(ReadBytes(Path("src/.encryption-1-0.tmp")).size(), 14u);
}

// A folder refused as too deep is refused, and no file checked: the counts
// of files, and the line about another key, leave it out.
TEST_F(CliWalkRulesTest, VerifyCountsAFolderTooDeepApartFromTheFiles) {
  std::string deep = "tree";
  for (int level = 0; level <= kDeepestFolder; ++level) deep += "/d";
  Write(deep + "/f", "never reached");
  Write("tree/one", "not sealed");
  Write("tree/two", "not sealed either");
  const std::string tooDeep = refusal::FolderTooDeep(kDeepestFolder);
  const CommandRun junk = Command({"verify", "tree"});
  EXPECT_RUN(junk, 1, tooDeep);
  EXPECT_EQ(junk.out, "0 of 2 files open under this key, 1 folder refused\n");
  EXPECT_NE(junk.err.find("none of the 2 files opened"), std::string::npos) << junk.err;

  // One file that opens and the folder: no key is blamed.
  ASSERT_EQ(Command({"seal", "--force", "tree/one", "tree/one"}).status, 0);
  fs::remove(Path("tree/two"));
  const CommandRun good = Command({"verify", "tree"});
  EXPECT_RUN(good, 1, tooDeep);
  EXPECT_EQ(good.out,
            "tree/one: opens to 10 bytes\n1 of 1 file opens under this key, 1 folder "
            "refused\n");
  EXPECT_EQ(good.err.find("none of"), std::string::npos) << good.err;
}

// A socket is no regular file, named or found, to seal, open or verify.
TEST_F(CliWalkRulesTest, ASocketIsNotARegularFile) {
  SKIP_UNLESS_POSIX_COMMAND("sockets in the file system");
  Write("src/a", "a");
  MakeSocket("src/socket");
  const std::string told = std::string("src/socket: ") + refusal::kNotRegular + "\n";
  const std::vector<std::vector<std::string>> runs = {
      {"seal", "src/socket", "sealed"}, {"open", "src/socket", "opened"},
      {"verify", "src/socket"},         {"verify", "src"},
      {"seal", "--out", "out", "src"},  {"seal", "--out", "out2", "src/socket"}};
  for (const auto& args : runs) {
    std::string line;
    for (const std::string& word : args) line += word + " ";
    SCOPED_TRACE(line);
    const CommandRun run = Command(args);
    EXPECT_RUN(run, 1, told);
  }
  EXPECT_FALSE(fs::exists(Path("sealed")));
  EXPECT_EQ(Everything("out/src"), (std::set<std::string>{"a"}));
}

}  // namespace
}  // namespace cli_testing
