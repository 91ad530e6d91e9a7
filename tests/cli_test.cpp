// The encryption tool, run as its users run it: the built program, with the
// key in its environment, on files in a folder of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "encryption.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kKey[] = ENCRYPTION_TEST_KEY;  // the key of this process's library too
constexpr char kOtherKey[] = "000102030405060708090a0b0c0d0e0f";

struct ToolRun {
  int status;
  std::string out, err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const fs::path& path) {
  const std::string text = Slurp(path);
  return Bytes(text.begin(), text.end());
}

class CliTest : public ::testing::Test {
 protected:
  // Runs the tool in the test folder. |key| and |keyFile| set the two
  // variables (nullopt: unset).
  ToolRun Tool(const std::vector<std::string>& args, std::optional<std::string> key = kKey,
               std::optional<std::string> keyFile = std::nullopt) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("ENCRYPTION_KEY", 0) != 0) env.push_back(entry);
    }
    if (key) env.push_back("ENCRYPTION_KEY=" + *key);
    if (keyFile) env.push_back("ENCRYPTION_KEY_FILE=" + *keyFile);
    std::vector<char*> envp, argv = {const_cast<char*>(ENCRYPTION_TOOL_PATH)};
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = args;
    for (auto& a : words) argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string cwd = fs::current_path();
    fs::current_path(dir_);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    fs::current_path(cwd);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  TempFolder folder_;
  const fs::path& dir_ = folder_.path();
  std::mt19937 rng_{11};
};

#define EXPECT_RUN(run, code, errPart)                            \
  do {                                                            \
    const ToolRun& r_ = (run);                                    \
    EXPECT_EQ(r_.status, code) << r_.err;                         \
    EXPECT_NE(r_.err.find(errPart), std::string::npos) << r_.err; \
  } while (0)

TEST_F(CliTest, HelpVersionAndUsage) {
  const ToolRun version = Tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "encryption " ENCRYPTION_VERSION "\n");
  for (const char* command : {"seal", "open", "verify", "keygen"}) {
    const ToolRun help = Tool({command, "--help"}, std::nullopt);
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find(std::string("usage: encryption ") + command), std::string::npos);
    EXPECT_NE(help.out.find("example:"), std::string::npos) << command;
  }
  EXPECT_NE(Tool({"--help"}).out.find("ENCRYPTION_KEY_FILE"), std::string::npos);

  const struct {
    std::vector<std::string> args;
    const char* message;
  } usage[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"seal", "only-one"}, "takes SOURCE and DESTINATION"},
      {{"open", "a", "b", "c"}, "takes SOURCE and DESTINATION"},
      {{"seal", "--out"}, "--out needs a folder"},
      {{"seal", "--out=", "a"}, "--out needs a folder"},
      {{"seal", "--out", "dir"}, "no paths"},
      {{"seal", "--fast", "a", "b"}, "unknown option --fast"},
      {{"verify"}, "one or more paths"},
      {{"keygen"}, "one FILE"},
  };
  for (const auto& u : usage) EXPECT_RUN(Tool(u.args), 2, u.message);
}

TEST_F(CliTest, KeygenMakesAPrivateKeyOnce) {
  ASSERT_EQ(Tool({"keygen", "a.key"}, std::nullopt).status, 0);
  ASSERT_EQ(Tool({"keygen", "b.key"}, std::nullopt).status, 0);
  const std::string a = Slurp(Path("a.key")), b = Slurp(Path("b.key"));
  EXPECT_EQ(a.size(), 33u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), 32u);
  EXPECT_EQ(a.back(), '\n');
  EXPECT_NE(a, b);
  struct stat status;
  ASSERT_EQ(stat(Path("a.key").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_RUN(Tool({"keygen", "a.key"}, std::nullopt), 1, "already exists");
  EXPECT_EQ(Slurp(Path("a.key")), a);

  // The key file it makes is one the library takes.
  WriteBytes(Path("plain"), {1, 2, 3});
  EXPECT_EQ(Tool({"seal", "plain", "sealed"}, std::nullopt, Path("a.key").string()).status, 0);
}

// What the tool writes is what the library's callers read: this process's
// library, under the same key, opens it.
TEST_F(CliTest, SealAndOpenOneFile) {
  const Bytes content = RandomBytes(rng_, 4321);
  WriteBytes(Path("plain"), content);
  ASSERT_EQ(Tool({"seal", "plain", "sealed"}).status, 0);
  EXPECT_EQ(fs::file_size(Path("sealed")), 4352u);
  const std::u16string from = std::u16string(u"") + Path("sealed").u16string();
  const std::u16string to = Path("by-library").u16string();
  ASSERT_EQ(PDecryptFile(from.c_str(), to.c_str()), 1);
  EXPECT_EQ(ReadBytes(Path("by-library")), content);

  ASSERT_EQ(Tool({"open", "sealed", "opened"}).status, 0);
  EXPECT_EQ(ReadBytes(Path("opened")), content);

  const ToolRun verify = Tool({"verify", "sealed"});
  EXPECT_EQ(verify.status, 0);
  EXPECT_EQ(verify.out, "sealed: opens to 4,321 bytes\n");

  EXPECT_RUN(Tool({"open", "sealed", "opened"}), 1, "already exists (use --force");
  WriteBytes(Path("opened"), {9});
  EXPECT_EQ(Tool({"open", "--force", "sealed", "opened"}).status, 0);
  EXPECT_EQ(ReadBytes(Path("opened")), content);
}

TEST_F(CliTest, TellsWhatIsWrongWithTheKey) {
  WriteBytes(Path("plain"), {1, 2, 3});
  WriteBytes(Path("bad.key"), Bytes(20, 'z'));
  const std::string typo = std::string(kKey).substr(0, 31) + "g";
  const struct {
    std::optional<std::string> key, file;
    const char* problem;
  } cases[] = {
      {std::nullopt, std::nullopt, "no key is set"},
      {kKey, Path("bad.key").string(), "both ENCRYPTION_KEY and ENCRYPTION_KEY_FILE are set"},
      {typo, std::nullopt, "ENCRYPTION_KEY is not 32 hexadecimal digits"},
      {std::nullopt, Path("missing.key").string(), "cannot read the key file"},
      {std::nullopt, Path("bad.key").string(), "does not hold a key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const ToolRun run = Tool({"seal", "plain", "sealed"}, c.key, c.file);
    EXPECT_RUN(run, 1, c.problem);
    EXPECT_NE(run.err.find("32 hexadecimal digits"), std::string::npos);
    EXPECT_NE(run.err.find("ENCRYPTION_KEY_FILE"), std::string::npos);
    EXPECT_EQ(run.err.find(typo.substr(0, 8)), std::string::npos) << "the key was shown";
    EXPECT_FALSE(fs::exists(Path("sealed")));
  }
}

TEST_F(CliTest, RefusesWhatItCannotDo) {
  WriteBytes(Path("plain"), RandomBytes(rng_, 100));
  WriteBytes(Path("large"), RandomBytes(rng_, 10208));
  WriteBytes(Path("largest"), RandomBytes(rng_, 10207));
  WriteBytes(Path("huge"), RandomBytes(rng_, 10240));
  ASSERT_EQ(Tool({"seal", "largest", "largest.sealed"}).status, 0);
  ASSERT_EQ(Tool({"seal", "plain", "sealed"}).status, 0);
  ASSERT_EQ(Tool({"seal", "plain", "other-key.sealed"}, kOtherKey).status, 0);
  Bytes sealed = ReadBytes(Path("sealed"));
  Bytes longer = sealed;
  longer.insert(longer.end(), sealed.end() - 16, sealed.end());  // one block too many
  WriteBytes(Path("longer.sealed"), longer);
  Bytes damagedHead = sealed, damagedTail = sealed;
  damagedHead[3] ^= 0x40;
  damagedTail.back() ^= 0x01;  // the last block holds zero fill
  WriteBytes(Path("head.sealed"), damagedHead);
  WriteBytes(Path("tail.sealed"), damagedTail);
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);  // no writer: reading it would wait

  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"seal", "missing", "out"}, "missing: no such file"},
      {{"seal", "folder", "out"}, "folder: is a folder"},
      {{"seal", "pipe", "out"}, "pipe: is not a regular file"},
      {{"seal", "large", "out"}, "large: too large to seal: 10,208 bytes"},
      {{"seal", "plain", "no-folder/out"}, "no-folder/out: its folder does not exist"},
      {{"seal", "plain", "folder"}, "folder: is a folder"},
      {{"open", "plain", "out"}, "plain: not a sealed file for this key, or damaged"},
      {{"open", "other-key.sealed", "out"}, "not a sealed file for this key, or damaged"},
      {{"open", "longer.sealed", "out"}, "not a sealed file for this key, or damaged"},
      {{"open", "head.sealed", "out"}, "not a sealed file for this key, or damaged"},
      {{"open", "tail.sealed", "out"}, "not a sealed file for this key, or damaged"},
      {{"open", "huge", "out"}, "huge: too large for a sealed file: 10,240 bytes"},
      {{"verify", "tail.sealed"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ToolRun run = Tool(c.args);
    EXPECT_RUN(run, 1, c.message);
    EXPECT_FALSE(fs::exists(Path("out"))) << "written though refused";
  }
  EXPECT_RUN(Tool({"verify", "tail.sealed"}), 1,
             "tail.sealed: not a sealed file for this key, or damaged");
  // The largest source that goes both ways does.
  EXPECT_EQ(Tool({"open", "largest.sealed", "out"}).status, 0);
  EXPECT_EQ(ReadBytes(Path("out")), ReadBytes(Path("largest")));
}

// A folder of good and refused files, sealed and opened in one run each.
TEST_F(CliTest, WholeFolders) {
  std::map<std::string, Bytes> files = {
      {"assets/a.txt", RandomBytes(rng_, 10)},
      {"assets/deep/b.bin", RandomBytes(rng_, 5000)},
      {"assets/deep/deeper/c", RandomBytes(rng_, 0)},
      {"assets/d", RandomBytes(rng_, 10207)},
      {"loose.dat", RandomBytes(rng_, 77)},
  };
  for (const auto& [name, content] : files) WriteBytes(Path(name), content);
  WriteBytes(Path("assets/deep/too-large"), RandomBytes(rng_, 20000));

  const ToolRun seal = Tool({"seal", "--out", "sealed", "assets", "loose.dat"});
  EXPECT_RUN(seal, 1, "refused assets/deep/too-large: too large to seal");
  EXPECT_NE(seal.err.find("sealed 5 files (15,294 bytes), refused 1"), std::string::npos)
      << seal.err;
  EXPECT_TRUE(fs::exists(Path("sealed/assets/deep/deeper/c")));
  EXPECT_TRUE(fs::exists(Path("sealed/loose.dat")));

  const ToolRun verify = Tool({"verify", "sealed"});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_NE(verify.out.find("5 of 5 files open under this key"), std::string::npos);

  const ToolRun open = Tool({"open", "--out", "opened", "sealed/assets", "sealed/loose.dat"});
  EXPECT_EQ(open.status, 0) << open.err;
  EXPECT_NE(open.err.find("opened 5 files (15,294 bytes), refused 0"), std::string::npos);
  for (const auto& [name, content] : files) EXPECT_EQ(ReadBytes(Path("opened") / name), content);

  // Nothing is written for a file that does not open, not even its folder.
  EXPECT_RUN(Tool({"open", "--out", "junk-out", "assets"}), 1,
             "refused assets/a.txt: not a sealed");
  EXPECT_FALSE(fs::exists(Path("junk-out")));

  // Run again: every destination exists now, and is kept without --force.
  const ToolRun again = Tool({"seal", "--out", "sealed", "assets"});
  EXPECT_RUN(again, 1, "already exists");
  EXPECT_EQ(Tool({"seal", "--force", "--out", "sealed", "assets/a.txt"}).status, 0);
}

// Links inside a walked folder: a result goes where the link's own name
// says, never where the link points, and a link to a folder is not followed.
// Two sources for one destination: the second is refused.
TEST_F(CliTest, LinksAndCollisionsInFolders) {
  WriteBytes(Path("outside/target"), RandomBytes(rng_, 30));
  WriteBytes(Path("tree/plain"), RandomBytes(rng_, 20));
  fs::create_symlink(Path("outside/target"), Path("tree/link"));
  fs::create_symlink(Path("outside"), Path("tree/folder-link"));
  WriteBytes(Path("other/plain"), RandomBytes(rng_, 10));

  const ToolRun run = Tool({"seal", "--out", "sealed", "tree", "other/plain", "tree/plain"});
  EXPECT_RUN(run, 1, "tree/folder-link: is a link to a folder, not followed");
  EXPECT_NE(run.err.find("refused tree/plain: has the same destination as other/plain"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("sealed 3 files"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(Path("outside/target")).size(), 30u) << "the link's target was written";
  EXPECT_TRUE(fs::is_regular_file(Path("sealed/tree/link")));
  EXPECT_EQ(fs::file_size(Path("sealed/tree/link")), 48u);
  EXPECT_EQ(fs::file_size(Path("sealed/plain")), 32u);  // other/plain, the first for it
}

}  // namespace
