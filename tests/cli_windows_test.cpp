// The Windows command, run under Wine on files that this Linux process
// makes: the names Windows cannot hold, names that differ only in case,
// folder links (which Wine shows as reparse points), paths past 260
// characters, the key file's access list, the library taken from beside the
// program alone, runs killed part way, and folders sealed on one system and
// opened on the other. Skipped unless the command under test is the Windows
// one (command_under_test.h).

#include <sys/xattr.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "cli_fixture.h"

namespace {

using namespace cli_testing;
using command_under_test::CommandPath;
using command_under_test::Launcher;

class CliWindowsTest : public CliTest {
 protected:
  void SetUp() override { SKIP_UNLESS_WINDOWS_COMMAND(); }

  // Runs this build's own command, the Linux one.
  CommandRun LinuxCommand(const std::vector<std::string>& args) {
    CommandSetup setup;
    setup.commandLine = std::vector<std::string>{ENCRYPTION_COMMAND_PATH};
    return Finish(Start(args, setup));
  }

  // Runs the Windows program |program| (a copy of the command, say) through
  // the launcher, in the test folder.
  CommandRun Program(const fs::path& program, const std::vector<std::string>& args,
                     std::vector<std::string> environment = {}) {
    CommandSetup setup;
    setup.commandLine = Launcher();
    setup.commandLine->push_back(program.string());
    setup.environment = std::move(environment);
    return Finish(Start(args, setup));
  }

  // The sealed bytes of |path|, in hexadecimal, as this process's library
  // seals them.
  std::string LibrarySealed(const fs::path& path) {
    const fs::path sealed = dir_ / ".library-sealed";
    EXPECT_EQ(PEncryptFile(path.u16string().c_str(), sealed.u16string().c_str()), 1) << path;
    const std::string bytes = Hex(ReadBytes(sealed));
    fs::remove(sealed);
    return bytes;
  }
};

// The line that refuses |path| for |why|, as a folder run tells it.
std::string Refused(const std::string& path, const std::string& why) {
  return "encryption: refused " + path + ": " + why;
}

// A name Windows cannot hold, or takes for a device, found in a tree made on
// Linux: refused file by file, each with its reason, and nothing written for
// it (no device opened, no stream, no name cut short or split at a
// backslash); the file beside them is done. Sealing and opening alike: the
// tree sealed on Linux holds the same names.
TEST_F(CliWindowsTest, NamesWindowsCannotHoldAreRefusedFileByFile) {
  const struct {
    const char* name;
    const char* shown;  // as the report shows it, escaped
    const char* why;    // words of the reason
  } names[] = {
      {"CON", "CON", "a name that Windows keeps for a device"},
      {"nul.txt", "nul.txt", "a name that Windows keeps for a device"},
      {"COM1.txt", "COM1.txt", "a name that Windows keeps for a device"},
      {"aux", "aux", "a name that Windows keeps for a device"},
      {"a:b", "a:b", "colon"},
      {"q?", "q?", "which Windows forbids in a name"},
      {"back\\slash", "back\\\\slash", "which Windows forbids in a name"},
      {"name.", "name.", "ends in a dot"},
      {"name ", "name ", "ends in a space"},
  };
  for (const auto& n : names) WriteBytes(Path("src/" + std::string(n.name)), {'x'});
  WriteBytes(Path("src/fine"), RandomBytes(rng_, 50));
  ASSERT_EQ(LinuxCommand({"seal", "--out", "linux", "src"}).status, 0);
  ASSERT_EQ(Everything("linux/src").size(), std::size(names) + 1);

  const struct {
    std::vector<std::string> args;
    std::string tree, summary;
  } runs[] = {
      {{"seal", "--out", "out", "src"}, "src", "sealed 1 file (50 bytes), refused 9"},
      {{"open", "--out", "out", "linux/src"}, "linux/src", "opened 1 file (50 bytes), refused 9"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.args[0]);
    fs::remove_all(Path("out"));
    const CommandRun run = Command(r.args);
    EXPECT_EQ(run.status, 1) << run.err;
    for (const auto& n : names) {
      const std::string line = Refused(r.tree + "/" + n.shown, "");
      const size_t at = run.err.find(line);
      ASSERT_NE(at, std::string::npos) << n.name << "\n" << run.err;
      const std::string why =
          run.err.substr(at + line.size(), run.err.find('\n', at) - at - line.size());
      EXPECT_NE(why.find(n.why), std::string::npos) << n.name << ": " << why;
    }
    EXPECT_NE(run.err.find(r.summary), std::string::npos) << run.err;
    EXPECT_EQ(Everything("out"),
              (std::set<std::string>{r.tree.substr(r.tree.rfind('/') + 1),
                                     r.tree.substr(r.tree.rfind('/') + 1) + "/fine"}));
  }
  EXPECT_EQ(ReadBytes(Path("out/src/fine")), ReadBytes(Path("src/fine")));
  // A device named as the destination of the one-file form is refused too,
  // and nothing is written to the console or anywhere else.
  const CommandRun device = Command({"seal", "src/fine", "CON"});
  EXPECT_EQ(device.status, 1) << device.err;
  EXPECT_EQ(device.out, "");
  EXPECT_FALSE(fs::exists(Path("CON")));
  // Nor is a folder made on the way to the output folder under a device's
  // name, which no plain path could reach again: the name is told with its
  // reason. (A trailing dot there is no such name: Windows drops it from
  // every path, as from this one.)
  const CommandRun made = Command({"seal", "--out", "new/con/x", "src/fine"});
  EXPECT_EQ(made.status, 1) << made.err;
  EXPECT_NE(made.err.find(std::string(refusal::kCannotMakeFolder) + "con is a name that Windows"),
            std::string::npos)
      << made.err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("new/con"))));
}

// Two sources whose destinations differ only in case are one destination on
// Windows: the second is refused, and the first's result is not replaced.
TEST_F(CliWindowsTest, DestinationsThatDifferOnlyInCaseAreOne) {
  WriteBytes(Path("src/Notes.txt"), RandomBytes(rng_, 10));
  WriteBytes(Path("src/notes.TXT"), RandomBytes(rng_, 20));
  WriteBytes(Path("a/Readme"), RandomBytes(rng_, 30));
  WriteBytes(Path("b/README"), RandomBytes(rng_, 40));

  const CommandRun named = Command({"seal", "--out", "named", "a/Readme", "b/README"});
  EXPECT_RUN(named, 1, Refused("b/README", "has the same destination as a/Readme"));
  EXPECT_EQ(Everything("named"), std::set<std::string>{"Readme"});
  EXPECT_EQ(Hex(ReadBytes(Path("named/Readme"))), LibrarySealed(Path("a/Readme")));

  // In one folder, whichever the walk finds first keeps the destination,
  // even with --force: the run's own result is no old file to replace.
  for (const char* force : {"", "--force"}) {
    SCOPED_TRACE(force);
    fs::remove_all(Path("walked"));
    std::vector<std::string> args = {"seal", "--out", "walked", "src"};
    if (*force != '\0') args.insert(args.begin() + 1, force);
    const CommandRun walked = Command(args);
    EXPECT_EQ(walked.status, 1) << walked.err;
    const std::string upper = "src/Notes.txt", lower = "src/notes.TXT";
    const bool upperFirst =
        walked.err.find(Refused(lower, "has the same destination as " + upper)) !=
        std::string::npos;
    const bool lowerFirst =
        walked.err.find(Refused(upper, "has the same destination as " + lower)) !=
        std::string::npos;
    EXPECT_NE(upperFirst, lowerFirst) << walked.err;
    const std::string kept = upperFirst ? "Notes.txt" : "notes.TXT";
    EXPECT_EQ(Everything("walked/src"), std::set<std::string>{kept});
    EXPECT_EQ(Hex(ReadBytes(Path("walked/src/" + kept))), LibrarySealed(Path("src/" + kept)));
  }

  // A destination of the one-file form that exists in another case exists.
  ASSERT_EQ(Command({"seal", "a/Readme", "sealed"}).status, 0);
  EXPECT_RUN(Command({"seal", "b/README", "SEALED"}), 1, refusal::kExists);
  EXPECT_EQ(Everything(".").count("SEALED"), 0u);
  EXPECT_EQ(Hex(ReadBytes(Path("sealed"))), LibrarySealed(Path("a/Readme")));
}

// A link to a folder made on Linux is a reparse point to a Windows program
// under Wine (a link to a file is not: Wine shows the file it names): a walk
// never enters one, with or without --follow-links; one named on the
// command line is followed; and inside the output folder it is a fence.
TEST_F(CliWindowsTest, FolderLinksAreReparsePointsAndNotFollowed) {
  const Bytes secret = RandomBytes(rng_, 30);
  WriteBytes(Path("outside/secret"), secret);
  WriteBytes(Path("tree/plain"), RandomBytes(rng_, 20));
  fs::create_directory_symlink(Path("outside"), Path("tree/folder-link"));
  fs::create_directory_symlink(Path("outside"), Path("named-link"));

  for (const char* follow : {"", "--follow-links"}) {
    SCOPED_TRACE(follow);
    fs::remove_all(Path("out"));
    std::vector<std::string> args = {"seal", "--out", "out", "tree"};
    if (*follow != '\0') args.insert(args.begin() + 1, follow);
    const CommandRun run = Command(args);
    EXPECT_RUN(run, 1, Refused("tree/folder-link", refusal::kLinkToFolder));
    EXPECT_NE(run.err.find("sealed 1 file (20 bytes), refused 1"), std::string::npos) << run.err;
    EXPECT_EQ(Everything("out"), (std::set<std::string>{"tree", "tree/plain"}));
  }
  EXPECT_RUN(Command({"verify", "tree"}), 1,
             std::string("tree/folder-link: ") + refusal::kLinkToFolder);

  const CommandRun named = Command({"seal", "--out", "named", "named-link"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(Hex(ReadBytes(Path("named/named-link/secret"))), LibrarySealed(Path("outside/secret")));

  // The output folder's folder for a source is a link out of it.
  fs::remove_all(Path("out"));
  fs::create_directories(Path("out"));
  fs::create_directory_symlink(Path("outside"), Path("out/tree"));
  const std::set<std::string> outside = Everything("outside");
  EXPECT_RUN(Command({"seal", "--force", "--out", "out", "tree/plain", "tree"}), 1,
             Refused("out/tree", refusal::kLinkInOutput));
  EXPECT_EQ(Everything("outside"), outside) << "written through a link in the output folder";
  EXPECT_EQ(ReadBytes(Path("outside/secret")), secret);
}

// Paths past Windows' old limit of 260 characters, both in a walk and named
// whole: sealed, verified and opened again to the same bytes.
TEST_F(CliWindowsTest, PathsLongerThan260Characters) {
  std::string deep = "src";
  for (char c = 'g'; c < 'g' + 6; ++c) deep += "/" + std::string(60, c);  // no key's digits
  const std::map<std::string, Bytes> files = {
      {deep + "/" + std::string(70, 'x'), RandomBytes(rng_, 1000)},
      {deep + "/short", RandomBytes(rng_, 0)},
      {"src/top", RandomBytes(rng_, 17)},
  };
  for (const auto& [name, bytes] : files) WriteBytes(Path(name), bytes);
  ASSERT_GT(deep.size(), 300u);  // even as the command is given it, relative

  const CommandRun seal = Command({"seal", "--out", "out", "src"});
  EXPECT_EQ(seal.status, 0) << seal.err;
  for (const auto& [name, bytes] : files) {
    EXPECT_EQ(Hex(ReadBytes(Path("out/" + name))), LibrarySealed(Path(name))) << name;
  }
  const CommandRun verify = Command({"verify", "out/src"});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_NE(verify.out.find("3 of 3 files open under this key"), std::string::npos) << verify.out;
  ASSERT_EQ(Command({"open", "--out", "back", "out/src"}).status, 0);
  EXPECT_EQ(Contents("back/src"), Contents("src"));

  // The one-file form, both paths whole and absolute.
  const std::string source = Path(files.begin()->first).string();
  const std::string destination = Path(deep).string() + "/" + std::string(80, 's');
  const CommandRun one = Command({"seal", source, destination});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(Hex(ReadBytes(destination)), LibrarySealed(source));
}

// keygen's key file has an access list with its owner alone: used without a
// word. A key file that Everyone may read (Wine gives a file that Linux lets
// others read an access list that grants Everyone what the mode grants) gets
// the warning, naming it.
TEST_F(CliWindowsTest, KeyFileAccessList) {
  WriteBytes(Path("plain"), {1, 2, 3});
  const CommandRun keygen = Command({"keygen", "own.key"}, std::nullopt);
  ASSERT_EQ(keygen.status, 0) << keygen.err;
  EXPECT_EQ(keygen.err,
            "encryption: wrote a new key to own.key (its access list naming you alone); its "
            "check value is " +
                CheckValueOf(Slurp(Path("own.key")).substr(0, 32)) + "\n");
  const CommandRun own =
      Command({"seal", "--key-file", "own.key", "plain", "own.sealed"}, kOtherKey);
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(own.err, "");

  const struct {
    const char* name;
    fs::perms others;
    bool warned;
  } cases[] = {
      {"private.key", fs::perms::none, false},
      {"shared.key", fs::perms::others_read, true},
      {"writable.key", fs::perms::others_write, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path(c.name), Bytes(kKey, kKey + 32));
    fs::permissions(Path(c.name), fs::perms::owner_read | fs::perms::owner_write | c.others);
    const CommandRun run = Command({"seal", "--key-file", c.name, "plain", "sealed"}, kOtherKey);
    EXPECT_EQ(run.status, 0) << run.err;
    if (c.warned) {
      // Told in Windows terms: the access list rather than a mode, and the
      // icacls line that makes the file the user's alone, by the SIDs of
      // Everyone, Users and Authenticated Users.
      const std::regex warning(
          std::string("encryption: the key file ") + c.name +
          " can be [a-z ]+ \\(by its access list\\); make it private: icacls " + c.name +
          " /inheritance:r /grant:r [^ :]+:F "
          "/remove \\*S-1-1-0 \\*S-1-5-32-545 \\*S-1-5-11\n");
      EXPECT_TRUE(std::regex_match(run.err, warning)) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    fs::remove(Path("sealed"));
  }
}

// A key file whose name no code page holds (Cyrillic and CJK at once) is
// made, checked and read by the library as the same file: the command names
// it in UTF-8 and the library reads it from the environment as UTF-16. What
// it sealed opens on Linux under that key file, not under the environment's.
TEST_F(CliWindowsTest, AKeyFileNamedOutsideEveryCodePage) {
  const std::string name = "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87-\xe9\x8d\xb5.key";  // ключ-鍵.key
  WriteBytes(Path("plain"), {1, 2, 3});
  ASSERT_EQ(Command({"keygen", name}, std::nullopt).status, 0);
  const CommandRun seal = Command({"seal", "--key-file", name, "plain", "sealed"}, kOtherKey);
  ASSERT_EQ(seal.status, 0) << seal.err;
  EXPECT_EQ(seal.err, "");
  const CommandRun open = LinuxCommand({"open", "--key-file", name, "sealed", "opened"});
  ASSERT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(ReadBytes(Path("opened")), Bytes({1, 2, 3}));
}

// Encryption.dll is loaded from the program's own folder alone: one planted
// in the current folder, or in a folder of the PATH, that ends any process
// that loads it (tests/windows/planted_library.c) is never loaded, and a
// copy of the program with no library beside it fails, telling so, rather
// than take the planted one.
TEST_F(CliWindowsTest, TheLibraryComesFromBesideTheProgramAlone) {
  const fs::path program = CommandPath();
  const fs::path planted = program.parent_path() / "planted" / "Encryption.dll";
  ASSERT_TRUE(fs::is_regular_file(planted)) << planted << " is built with the Windows command";
  const Bytes content = RandomBytes(rng_, 100);
  WriteBytes(Path("plain"), content);
  fs::copy_file(planted, Path("Encryption.dll"));
  fs::create_directories(Path("on-path"));
  fs::copy_file(planted, Path("on-path/Encryption.dll"));
  const std::vector<std::string> onPath = {"WINEPATH=" + Path("on-path").string()};

  const CommandRun run = Program(program, {"seal", "plain", "sealed"}, onPath);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(Path("planted-library-loaded")));
  EXPECT_EQ(Hex(ReadBytes(Path("sealed"))), LibrarySealed(Path("plain")));

  // A copy of the program beside a copy of the library works as it does.
  fs::create_directories(Path("copy"));
  fs::copy_file(program, Path("copy/encryption.exe"));
  fs::copy_file(program.parent_path() / "Encryption.dll", Path("copy/Encryption.dll"));
  const CommandRun copied =
      Program(Path("copy/encryption.exe"), {"open", "sealed", "opened"}, onPath);
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(ReadBytes(Path("opened")), content);

  // Without it, the planted ones are all there is.
  fs::remove(Path("copy/Encryption.dll"));
  const CommandRun alone = Program(Path("copy/encryption.exe"), {"seal", "plain", "again"}, onPath);
  EXPECT_EQ(alone.status, 1) << alone.err;
  EXPECT_NE(alone.err.find("cannot load the library"), std::string::npos) << alone.err;
  EXPECT_FALSE(fs::exists(Path("planted-library-loaded")));
  EXPECT_FALSE(fs::exists(Path("again")));

  // Beside the program, where the program does look, the planted library is
  // loaded, and ends it: so it is no library that merely fails to load.
  fs::copy_file(planted, Path("copy/Encryption.dll"));
  const CommandRun trapped = Program(Path("copy/encryption.exe"), {"seal", "plain", "again"});
  EXPECT_EQ(trapped.status, 86) << trapped.err;
  EXPECT_TRUE(fs::exists(Path("planted-library-loaded")));
  EXPECT_FALSE(fs::exists(Path("again")));
}

// Whether |name| is the file writer's hidden temporary.
bool IsTemporary(const std::string& name) {
  static const std::regex temporary(R"(\.encryption-[0-9]+-[0-9]+\.tmp)");
  return std::regex_match(fs::path(name).filename().string(), temporary);
}

// Whether the temporary at |path| still carries the writer's mark, hidden
// and system, which Wine keeps in the extended attribute user.DOSATTRIB (in
// hexadecimal text).
bool CarriesTheMark(const fs::path& path) {
  char text[32] = {};
  if (getxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text - 1) <= 0) return false;
  constexpr unsigned long kHiddenAndSystem = 0x2 | 0x4;
  return (std::strtoul(text, nullptr, 16) & kHiddenAndSystem) == kHiddenAndSystem;
}

// The run's process killed (SIGKILL to Wine's process, which is the Windows
// program's) once it has named a chosen number of results, seen by polling
// the output folder: every result there is complete, and the next run into
// the folder removes what the killed one left, tells it, and finishes the
// job.
TEST_F(CliWindowsTest, AKilledRunLeavesWholeResultsAndTheNextRunCleansUp) {
  constexpr int kFiles = 300;
  std::map<std::string, std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "src/" + Numbered(i);
    WriteBytes(Path(name), RandomBytes(rng_, static_cast<size_t>(rng_() % (kLargestSource + 1))));
    expected[name] = LibrarySealed(Path(name));
  }
  for (const size_t killedAfter : {size_t{1}, size_t{60}, size_t{200}}) {
    SCOPED_TRACE("killed after " + std::to_string(killedAfter) + " results");
    fs::remove_all(Path("out"));
    const pid_t pid = Start({"seal", "-j", "2", "--out", "out", "src"});
    size_t named = 0;
    bool ended = false;
    while (named < killedAfter && !ended) {
      named = 0;
      if (fs::is_directory(Path("out/src"))) {
        for (const auto& entry : fs::directory_iterator(Path("out/src"))) {
          named += IsTemporary(entry.path().string()) ? 0 : 1;
        }
      }
      int status = 0;
      ended = waitpid(pid, &status, WNOHANG) == pid;
      ASSERT_FALSE(ended) << "the run ended before it was killed";
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const CommandRun killed = Finish(pid);
    EXPECT_EQ(killed.status, -1) << killed.err;

    std::vector<std::string> temporaries;
    std::map<std::string, std::string> unmarked;
    std::set<std::string> results;
    for (const auto& [name, bytes] : expected) results.insert(bytes);
    for (const auto& [name, bytes] : Contents("out")) {
      if (!IsTemporary(name)) {
        EXPECT_EQ(bytes, expected.at(name)) << name << " is not whole";
      } else if (CarriesTheMark(Path("out/" + name))) {
        temporaries.push_back(name);
      } else {
        // Killed in the instant between its unmarking and its naming: whole,
        // and no longer told from a user's file, so it stays.
        EXPECT_EQ(results.count(bytes), 1u) << name << " is not whole";
        unmarked[name] = bytes;
      }
    }
    const CommandRun next = Command({"seal", "--skip-existing", "--out", "out", "src"});
    EXPECT_EQ(next.status, 0) << next.err;
    for (const std::string& temporary : temporaries) {
      EXPECT_NE(next.err.find("removed out/" + temporary + ", left by a run that was stopped"),
                std::string::npos)
          << next.err;
    }
    std::map<std::string, std::string> left = expected;
    left.insert(unmarked.begin(), unmarked.end());
    EXPECT_EQ(Contents("out"), left);
  }
}

// A user's own files named as the writer names its temporaries (sealed on
// Linux, say, where such a name is a plain file) are no leftovers: a run into
// their folder keeps them and tells nothing of them, and one named as the
// destination exists, as the Linux command finds it, and is not replaced.
TEST_F(CliWindowsTest, AUsersFileNamedLikeATemporaryIsKept) {
  WriteBytes(Path("plain"), {1, 2, 3});
  const Bytes own = {'o', 'w', 'n'};
  for (const std::string folder : {"linux", "windows"}) {
    WriteBytes(Path(folder + "/.encryption-1-0.tmp"), own);
    WriteBytes(Path(folder + "/named/.encryption-2-1.tmp"), own);
  }
  const CommandRun linuxRun = LinuxCommand({"seal", "--out", "linux", "plain"});
  const CommandRun windowsRun = Command({"seal", "--out", "windows", "plain"});
  EXPECT_EQ(windowsRun.status, 0) << windowsRun.err;
  EXPECT_EQ(windowsRun.err, linuxRun.err);

  const CommandRun linuxSingle = LinuxCommand({"seal", "plain", "linux/named/.encryption-2-1.tmp"});
  const CommandRun windowsSingle = Command({"seal", "plain", "windows/named/.encryption-2-1.tmp"});
  EXPECT_EQ(windowsSingle.status, 1) << windowsSingle.err;
  EXPECT_EQ(windowsSingle.err,
            std::regex_replace(linuxSingle.err, std::regex("linux/"), "windows/"));

  EXPECT_EQ(Contents("windows")[".encryption-1-0.tmp"], Hex(own));
  EXPECT_EQ(Contents("windows")["named/.encryption-2-1.tmp"], Hex(own));
  EXPECT_EQ(Contents("windows"), Contents("linux"));
}

// A failure is told in the same words as on Linux, whatever its errno: a
// loop of links (ELOOP, which the C runtime of Windows has no text for)
// named as a source, as a destination's folder, as the output folder and
// to verify.
TEST_F(CliWindowsTest, FailuresAreToldInTheWordsOfLinux) {
  WriteBytes(Path("plain"), {1, 2, 3});
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));
  const std::vector<std::vector<std::string>> cases = {{"seal", "loop-a", "sealed"},
                                                       {"seal", "plain", "loop-a/sealed"},
                                                       {"seal", "--out", "loop-a", "plain"},
                                                       {"verify", "loop-a"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);  // "verify loop-a" has no third word
    const CommandRun linuxRun = LinuxCommand(args);
    const CommandRun windowsRun = Command(args);
    EXPECT_NE(linuxRun.err.find("Too many levels of symbolic links"), std::string::npos)
        << linuxRun.err;
    EXPECT_EQ(windowsRun.err, linuxRun.err);
    EXPECT_EQ(windowsRun.status, linuxRun.status);
  }
}

// A folder sealed by the Linux build opens under Wine to the same bytes, and
// one sealed under Wine is what the Linux build seals, and opens on Linux.
TEST_F(CliWindowsTest, FoldersGoBothWaysBetweenLinuxAndWindows) {
  const size_t sizes[] = {0, 1, 15, 16, 17, 1000, kLargestSource};
  for (const size_t size : sizes) {
    WriteBytes(Path("src/" + std::to_string(size)), RandomBytes(rng_, size));
    WriteBytes(Path("src/deeper/caf\xc3\xa9 " + std::to_string(size)), RandomBytes(rng_, size));
  }
  const CommandRun linuxSeal = LinuxCommand({"seal", "--out", "linux", "src"});
  ASSERT_EQ(linuxSeal.status, 0) << linuxSeal.err;
  const CommandRun windowsSeal = Command({"seal", "--out", "windows", "src"});
  ASSERT_EQ(windowsSeal.status, 0) << windowsSeal.err;
  EXPECT_EQ(windowsSeal.err, linuxSeal.err);
  EXPECT_EQ(Contents("windows"), Contents("linux"));

  ASSERT_EQ(Command({"open", "--out", "opened-on-windows", "linux/src"}).status, 0);
  EXPECT_EQ(Contents("opened-on-windows/src"), Contents("src"));
  ASSERT_EQ(LinuxCommand({"open", "--out", "opened-on-linux", "windows/src"}).status, 0);
  EXPECT_EQ(Contents("opened-on-linux/src"), Contents("src"));

  const CommandRun linuxVerify = LinuxCommand({"verify", "windows/src"});
  const CommandRun windowsVerify = Command({"verify", "linux/src"});
  EXPECT_EQ(windowsVerify.status, 0) << windowsVerify.err;
  EXPECT_EQ(std::regex_replace(windowsVerify.out, std::regex("linux/src"), "windows/src"),
            linuxVerify.out);
}

// The report's lines end in "\n" alone, redirected to a file or a pipe, as
// on Linux: no "\r" is added on the way.
TEST_F(CliWindowsTest, LinesEndInALineFeedAlone) {
  WriteBytes(Path("src/a"), {1});
  WriteBytes(Path("src/b"), {2});
  ASSERT_EQ(Command({"seal", "--out", "out", "src"}).status, 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"verify", "out/src"}, {"verify", "src"}, {"keygen", "-"}}) {
    SCOPED_TRACE(args.back());
    for (const Stream& out : {Stream{Stream::kCaptured, {}}, Stream{Stream::kPipe, {}}}) {
      CommandSetup setup;
      setup.out = out;
      setup.err = out;
      const CommandRun run = Finish(Start(args, setup));
      EXPECT_NE(run.out + run.err, "");
      EXPECT_EQ((run.out + run.err).find('\r'), std::string::npos) << run.out << run.err;
    }
  }
}

}  // namespace
