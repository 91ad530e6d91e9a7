// keygen when a call of the C library fails on the way, made to fail on
// demand by the fault-injection library preloaded into the command
// (tests/fault/fault.h): the failure is told without the key, the status is
// 1, no key file is left half-written or in the way of the next try, and
// nothing that has the name is ever replaced.

#include "cli_fixture.h"

namespace {

using namespace cli_testing;

// Ends any run that names a file: armed where the failure comes before the
// naming, so that a naming after it kills the command.
constexpr char kNoNaming[] =
    "call=linkat,nth=0,signal=9;call=renameat,nth=0,signal=9;call=renameat2,nth=0,signal=9";

// Whether |text| holds what may be a key: 32 hexadecimal digits in a row.
bool HoldsAKey(const std::string& text) {
  return std::regex_search(text, std::regex("[0-9a-fA-F]{32}"));
}

class KeygenFaultsTest : public CliTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_POSIX_COMMAND("fault injection by a preloaded library (LD_PRELOAD)");
#ifdef ENCRYPTION_FAULT_NO_PRELOAD
    GTEST_SKIP() << "the sanitizer's runtime, which must be preloaded first, was not found";
#endif
  }

  // keygen app.key under |faults|, with the umask |mask| (the test's own is
  // put back at once; nothing else runs meanwhile).
  CommandRun Keygen(const std::string& faults, mode_t mask = 022) {
    CommandSetup setup;
    setup.key = std::nullopt;
    setup.faults = faults;
    const mode_t saved = umask(mask);
    const pid_t pid = Start({"keygen", "app.key"}, setup);
    umask(saved);
    return Finish(pid);
  }

  std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }
};

TEST_F(KeygenFaultsTest, EachFailureLeavesNoKeyFileAndShowsNoKey) {
  const std::string exists = "app.key: already exists; a key file is never overwritten";
  const struct {
    const char* what;
    std::string rules;  // {create}: the open that makes the new file
    std::string message;
    bool names;  // a naming may come
  } rows[] = {
      {"its folder cannot be opened", "call=openat,path=.,errno=EIO",
       std::string("app.key: ") + strerror(EIO), false},
      {"the key file cannot be made", "{create},errno=EIO",
       std::string("app.key: ") + strerror(EIO), false},
      {"the folder takes no new file", "{create},errno=EACCES",
       std::string("app.key: ") + strerror(EACCES), false},
      {"the write finds no space", "call=pwrite,errno=ENOSPC",
       std::string("app.key: ") + strerror(ENOSPC), false},
      {"the write fails", "call=pwrite,errno=EIO", std::string("app.key: ") + strerror(EIO), false},
      {"its mode cannot be set", "call=fchmod,errno=EPERM",
       std::string("app.key: ") + strerror(EPERM), false},
      {"its sync fails", "call=fsync,errno=EIO", std::string("app.key: ") + strerror(EIO), false},
      {"its naming fails", "call=linkat,errno=EIO;call=renameat2,errno=EIO",
       std::string("app.key: ") + strerror(EIO), true},
      // A link put there at the very moment of the naming is kept, and not
      // followed: the file that it points to is never made.
      {"a link appears at the naming", "call=linkat,path=app.key,symlink=victim>app.key", exists,
       true},
  };
  for (const auto& row : rows) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (named ? ", no unnamed files" : ""));
      Clear();
      std::string faults = row.rules;
      if (faults.rfind("{create}", 0) == 0) {
        faults.replace(0, 8, named ? "call=openat,path=.encryption-" : "call=openat,tmpfile");
      }
      if (named) faults = "call=openat,tmpfile,errno=EOPNOTSUPP;" + faults;
      if (!row.names) faults += std::string(";") + kNoNaming;
      const CommandRun run = Keygen(faults);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(run.err, "encryption: " + row.message + "\n");
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(HoldsAKey(run.err + run.out));
      if (row.message == exists) {
        ASSERT_TRUE(fs::is_symlink(Path("app.key")));
        EXPECT_EQ(fs::read_symlink(Path("app.key")), "victim");
        EXPECT_EQ(Names(), (std::set<std::string>{"app.key"}));
        fs::remove(Path("app.key"));
      } else {
        EXPECT_EQ(Names(), std::set<std::string>{}) << "a key file or a temporary is left";
      }
      // Nothing in the way of the next try.
      EXPECT_EQ(Keygen("").status, 0);
    }
  }
}

// A key file that exists is never written, not even where its folder takes
// no new file and another file would be written in place.
TEST_F(KeygenFaultsTest, AnExistingKeyFileIsNeverReplaced) {
  const std::string old = "00112233445566778899aabbccddeeff\n";
  for (const char* faults :
       {"", "call=openat,tmpfile,errno=EOPNOTSUPP", "call=openat,tmpfile,errno=EACCES",
        "call=openat,tmpfile,errno=EOPNOTSUPP;call=openat,path=.encryption-,errno=EACCES"}) {
    SCOPED_TRACE(faults);
    Clear();
    std::ofstream(Path("app.key")) << old;
    fs::permissions(Path("app.key"), fs::perms::owner_read | fs::perms::owner_write);
    // A link, or a rename that may not replace, finds the name taken; a
    // rename would replace it.
    const CommandRun run =
        Keygen(std::string(faults) + (*faults ? ";" : "") + "call=renameat,nth=0,signal=9");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "encryption: app.key: already exists; a key file is never overwritten\n");
    EXPECT_EQ(Slurp(Path("app.key")), old);
    EXPECT_EQ(Names(), (std::set<std::string>{"app.key"}));
  }
}

// What a keygen that succeeds, or fails only once the key file has its
// name, leaves: the whole key, mode 0600 whatever the umask, never shown.
TEST_F(KeygenFaultsTest, TheKeyFileIsPrivateWholeAndUnshown) {
  const struct {
    const char* what;
    const char* faults;
    int status;
    std::string message;
  } cases[] = {
      {"nothing fails", "", 0, "wrote a new key to app.key (mode 0600)"},
      {"no unnamed files", "call=openat,tmpfile,errno=EOPNOTSUPP", 0,
       "wrote a new key to app.key (mode 0600)"},
      // A signal's handler that runs as the random bytes are asked for
      // interrupts the call, which is asked again.
      {"the random source interrupted once", "call=getrandom,errno=EINTR", 0,
       "wrote a new key to app.key (mode 0600)"},
      // The name may not last a power loss: a failure, though the key file
      // is there, whole.
      {"the folder's sync fails", "call=fsync,nth=2,errno=EIO", 1,
       std::string("app.key: ") + strerror(EIO)},
  };
  for (const auto& c : cases) {
    for (const mode_t mask : {mode_t{022}, mode_t{0377}, mode_t{0}}) {
      SCOPED_TRACE(std::string(c.what) + ", umask " + std::to_string(mask));
      Clear();
      const CommandRun run = Keygen(c.faults, mask);
      EXPECT_EQ(run.status, c.status) << run.err;
      const std::string key = Slurp(Path("app.key"));
      // The check value of the key written, once it has its name.
      const std::string check =
          c.status == 0 ? "; its check value is " + CheckValueOf(key.substr(0, 32)) : "";
      EXPECT_EQ(run.err, "encryption: " + c.message + check + "\n");
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(HoldsAKey(run.err));
      EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{32}\n"))) << key.size();
      struct stat status;
      ASSERT_EQ(stat(Path("app.key").c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0600u);
      EXPECT_EQ(Names(), (std::set<std::string>{"app.key"}));
    }
  }
}

}  // namespace
