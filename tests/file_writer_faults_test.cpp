// The file writer when a call of the C library fails, or another party
// acts at the moment of the naming: made to happen on demand through the
// stand-ins of fault/fault.h. Whatever fails, the destination keeps its old
// bytes (or stays absent), no temporary is left beside it, and no
// destination is ever named before its bytes were synced.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fault.h"
#include "platform/posix/file_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using fault::Call;
using platform::WriteResult;
using platform::WriteRules;

// The opens that make the new file where the file system has unnamed files.
fault::Rule NoUnnamedFiles() {
  return {Call::kOpenat, 1, EOPNOTSUPP, "", O_TMPFILE, {}};
}
// A folder that takes no new file: the destination is written in place.
fault::Rule FolderTakesNoFile() {
  return {Call::kOpenat, 1, EACCES, "", O_TMPFILE, {}};
}
fault::Rule Fail(Call call, int nth, int error) {
  return {call, nth, error, "", 0, {}};
}

class FileWriterFaultTest : public ::testing::Test {
 protected:
  FileWriterFaultTest() : folder_(open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FileWriterFaultTest() override { fault::Disarm(); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  void Clear() {
    for (const std::string& name : Names()) fs::remove_all(Path(name));
  }

  // Writes "target" under |rules|, with |faults| armed; each time the
  // destination is given a name, notes how many fsyncs had succeeded then.
  platform::WriteOutcome Write(const Bytes& data, const std::vector<fault::Rule>& faults,
                               WriteRules rules = {}) {
    fault::Disarm();
    named_.clear();
    int failingSync = 0;  // the fsync that fails, if one does
    for (const fault::Rule& rule : faults) {
      if (rule.call == Call::kFsync && rule.error != 0) failingSync = rule.nth;
      fault::Arm(rule);
    }
    for (const Call naming : {Call::kLinkat, Call::kRenameat, Call::kRenameat2}) {
      fault::Arm({naming, 0, 0, "target", 0, [this, failingSync](const fault::Site&) {
                    const int made = fault::Calls(Call::kFsync);
                    named_.push_back(made - (failingSync != 0 && made >= failingSync ? 1 : 0));
                  }});
    }
    const platform::WriteOutcome outcome =
        platform::WriteFileAt(folder_, "target", data.data(), data.size(), rules);
    fault::Disarm();
    return outcome;
  }

  TempFolder temp_;
  const fs::path& dir_ = temp_.path();
  platform::Handle folder_;
  std::mt19937 rng_{41};
  std::vector<int> named_;  // per naming of "target": the fsyncs that had succeeded
};

// Every failure of a call on the way, for a new destination, one replaced,
// one without unnamed files and one written in place.
TEST_F(FileWriterFaultTest, FailuresLeaveTheOldFile) {
  const Bytes old = RandomBytes(rng_, 900), data = RandomBytes(rng_, 3000);
  enum Kind { kNew, kReplaced, kDevice };
  const struct {
    const char* what;
    Kind kind;
    std::vector<fault::Rule> faults;
    WriteResult result;
    int error;
    bool holdsData;  // "target" holds |data| afterwards; else what it held
  } cases[] = {
      {"new", kNew, {}, WriteResult::kWritten, 0, true},
      {"new: the file's fsync fails",
       kNew,
       {Fail(Call::kFsync, 1, EIO)},
       WriteResult::kFailed,
       EIO,
       false},
      {"replaced: the file's fsync fails",
       kReplaced,
       {Fail(Call::kFsync, 1, EIO)},
       WriteResult::kFailed,
       EIO,
       false},
      {"new, no unnamed files", kNew, {NoUnnamedFiles()}, WriteResult::kWritten, 0, true},
      {"replaced, no unnamed files", kReplaced, {NoUnnamedFiles()}, WriteResult::kWritten, 0, true},
      {"new, no unnamed files: the file's fsync fails",
       kNew,
       {NoUnnamedFiles(), Fail(Call::kFsync, 1, EIO)},
       WriteResult::kFailed,
       EIO,
       false},
      {"replaced, no unnamed files: the file's fsync fails",
       kReplaced,
       {NoUnnamedFiles(), Fail(Call::kFsync, 1, EIO)},
       WriteResult::kFailed,
       EIO,
       false},
      // The one failure that comes after the name: the new bytes are there,
      // and the caller hears that the name may not last.
      {"new: the folder's fsync fails",
       kNew,
       {Fail(Call::kFsync, 2, EIO)},
       WriteResult::kFailed,
       EIO,
       true},
      {"replaced: the folder's fsync fails",
       kReplaced,
       {Fail(Call::kFsync, 2, EIO)},
       WriteResult::kFailed,
       EIO,
       true},
      {"new: pwrite fails",
       kNew,
       {Fail(Call::kPwrite, 1, ENOSPC)},
       WriteResult::kFailed,
       ENOSPC,
       false},
      {"replaced, no unnamed files: pwrite fails",
       kReplaced,
       {NoUnnamedFiles(), Fail(Call::kPwrite, 1, ENOSPC)},
       WriteResult::kFailed,
       ENOSPC,
       false},
      {"new: linkat fails", kNew, {Fail(Call::kLinkat, 1, EIO)}, WriteResult::kFailed, EIO, false},
      {"replaced: linking the temporary fails",
       kReplaced,
       {Fail(Call::kLinkat, 1, EIO)},
       WriteResult::kFailed,
       EIO,
       false},
      {"replaced: renameat fails",
       kReplaced,
       {Fail(Call::kRenameat, 1, EIO)},
       WriteResult::kFailed,
       EIO,
       false},
      {"replaced, no unnamed files: renameat fails",
       kReplaced,
       {NoUnnamedFiles(), Fail(Call::kRenameat, 1, EIO)},
       WriteResult::kFailed,
       EIO,
       false},
      // No hard links: a rename that never replaces.
      {"new, no unnamed files nor links",
       kNew,
       {NoUnnamedFiles(), Fail(Call::kLinkat, 1, EPERM)},
       WriteResult::kWritten,
       0,
       true},
      {"new, no unnamed files nor links: renameat2 fails",
       kNew,
       {NoUnnamedFiles(), Fail(Call::kLinkat, 1, EPERM), Fail(Call::kRenameat2, 1, EIO)},
       WriteResult::kFailed,
       EIO,
       false},
      {"replaced: fchmod fails",
       kReplaced,
       {Fail(Call::kFchmod, 1, EPERM)},
       WriteResult::kFailed,
       EPERM,
       false},
      {"replaced, no unnamed files: fchmod fails",
       kReplaced,
       {NoUnnamedFiles(), Fail(Call::kFchmod, 1, EPERM)},
       WriteResult::kFailed,
       EPERM,
       false},
      {"in place", kReplaced, {FolderTakesNoFile()}, WriteResult::kWritten, 0, true},
      {"in place: reading the old bytes fails",
       kReplaced,
       {FolderTakesNoFile(), Fail(Call::kPread, 1, EIO)},
       WriteResult::kFailed,
       EIO,
       false},
      {"in place: pwrite fails",
       kReplaced,
       {FolderTakesNoFile(), Fail(Call::kPwrite, 1, ENOSPC)},
       WriteResult::kFailed,
       ENOSPC,
       false},
      {"in place: its fsync fails",
       kReplaced,
       {FolderTakesNoFile(), Fail(Call::kFsync, 1, EIO)},
       WriteResult::kFailed,
       EIO,
       false},
      {"in place, folder refused without it",
       kNew,
       {FolderTakesNoFile()},
       WriteResult::kFailed,
       EACCES,
       false},
      {"device: write fails",
       kDevice,
       {Fail(Call::kWrite, 1, EIO)},
       WriteResult::kFailed,
       EIO,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    if (c.kind == kReplaced) WriteBytes(Path("target"), old);
    if (c.kind == kDevice) {
      ASSERT_EQ(mknod(Path("target").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    const platform::WriteOutcome outcome = Write(data, c.faults);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.error, c.error);
    if (c.kind == kDevice) {
      EXPECT_TRUE(fs::is_character_file(Path("target")));
    } else if (c.holdsData) {
      EXPECT_EQ(ReadBytes(Path("target")), data);
    } else if (c.kind == kReplaced) {
      EXPECT_EQ(ReadBytes(Path("target")), old);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(Path("target"))));
    }
    // Nothing but the destination, whatever failed.
    EXPECT_EQ(Names(), c.kind == kNew && !c.holdsData ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"target"});
    for (const int synced : named_) EXPECT_GE(synced, 1) << "named before its bytes were synced";
  }
}

// A write in place over a longer file cuts it to its new length last: a
// failure at any step, the sync after the cut among them, puts every old
// byte back, the tail that the cut took included. An old file longer than
// what is kept of it (16 KiB) is cut only once the new bytes are synced.
TEST_F(FileWriterFaultTest, InPlaceFailuresPutBackALongerFile) {
  const Bytes data = RandomBytes(rng_, 3000);
  const struct {
    const char* what;
    size_t oldSize;
    fault::Rule fails;
  } cases[] = {
      {"pwrite fails", 5000, Fail(Call::kPwrite, 1, ENOSPC)},
      {"the sync of the new bytes fails", 5000, Fail(Call::kFsync, 1, EIO)},
      {"the sync after the cut fails", 5000, Fail(Call::kFsync, 2, EIO)},
      {"past 16 KiB: pwrite fails", 20000, Fail(Call::kPwrite, 1, ENOSPC)},
      {"past 16 KiB: the sync of the new bytes fails", 20000, Fail(Call::kFsync, 1, EIO)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    const Bytes old = RandomBytes(rng_, c.oldSize);
    WriteBytes(Path("target"), old);
    const platform::WriteOutcome outcome = Write(data, {FolderTakesNoFile(), c.fails});
    EXPECT_EQ(outcome.result, WriteResult::kFailed);
    EXPECT_EQ(outcome.error, c.fails.error);
    EXPECT_EQ(ReadBytes(Path("target")), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"target"});
  }
  // Nothing failing, the longest is cut to the new bytes.
  Clear();
  WriteBytes(Path("target"), RandomBytes(rng_, 20000));
  EXPECT_EQ(Write(data, {FolderTakesNoFile()}).result, WriteResult::kWritten);
  EXPECT_EQ(ReadBytes(Path("target")), data);
}

// A replaced destination keeps its permission bits, set-user-ID, set-group-ID
// and sticky ones too, however the new file is made.
TEST_F(FileWriterFaultTest, ReplacedKeepsItsMode) {
  const Bytes data = RandomBytes(rng_, 100);
  for (const bool unnamed : {true, false}) {
    for (const mode_t mode : {0640, 04755, 02750, 01777, 06711, 07644}) {
      SCOPED_TRACE(std::to_string(mode) + (unnamed ? "" : ", no unnamed files"));
      Clear();
      WriteBytes(Path("target"), Bytes(5, 1));
      ASSERT_EQ(chmod(Path("target").c_str(), mode), 0);
      std::vector<fault::Rule> faults;
      if (!unnamed) faults.push_back(NoUnnamedFiles());
      EXPECT_EQ(Write(data, faults).result, WriteResult::kWritten);
      struct stat status;
      ASSERT_EQ(stat(Path("target").c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, mode);
      EXPECT_EQ(ReadBytes(Path("target")), data);
    }
  }
}

// Under a file size limit, a result of the limit's size or less is written,
// one byte more is refused (EFBIG) before anything is touched, never ended
// by SIGXFSZ part way: new, replaced and in place. The same where the caller
// ignores SIGXFSZ and says so, and the limit is met by the write itself: the
// new file goes, and an old one keeps its bytes.
TEST_F(FileWriterFaultTest, FileSizeLimit) {
  constexpr rlim_t kLimit = 4096;
  const Bytes old(100, 7);
  for (const bool ignored : {false, true}) {
    for (const bool inPlace : {false, true}) {
      for (const bool existing : {false, true}) {
        if (inPlace && !existing) continue;
        for (const rlim_t size : {kLimit - 1, kLimit, kLimit + 1}) {
          SCOPED_TRACE(std::to_string(size) + (existing ? " replaced" : " new") +
                       (inPlace ? " in place" : "") + (ignored ? ", SIGXFSZ ignored" : ""));
          Clear();
          if (existing) WriteBytes(Path("target"), old);
          const Bytes data = RandomBytes(rng_, size);
          const pid_t child = fork();
          if (child == 0) {
            alarm(20);
            const rlimit limit = {kLimit, kLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::vector<fault::Rule> faults;
            if (inPlace) faults.push_back(FolderTakesNoFile());
            WriteRules rules;
            if (ignored) {
              signal(SIGXFSZ, SIG_IGN);
              rules.sizeSignalIgnored = true;
            }
            const platform::WriteOutcome outcome = Write(data, faults, rules);
            _exit(static_cast<int>(outcome.result) + (outcome.error == EFBIG ? 10 : 0));
          }
          int status = 0;
          waitpid(child, &status, 0);
          ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
          const bool fits = size <= kLimit;
          EXPECT_EQ(WEXITSTATUS(status), fits ? static_cast<int>(WriteResult::kWritten)
                                              : static_cast<int>(WriteResult::kFailed) + 10);
          if (fits) {
            EXPECT_EQ(ReadBytes(Path("target")), data);
          } else if (existing) {
            EXPECT_EQ(ReadBytes(Path("target")), old);
          } else {
            EXPECT_FALSE(fs::exists(Path("target")));
          }
          EXPECT_EQ(Names().size(), fits || existing ? 1u : 0u);
        }
      }
    }
  }
}

// An old file longer than the size limit, to be cut to a shorter new one in
// place: were a step to fail after the cut, or the write itself, putting the
// old bytes and length back would pass the limit (SIGXFSZ, in the midst of
// the write). It is refused before anything is touched, whatever would fail.
TEST_F(FileWriterFaultTest, InPlaceOldFilePastTheSizeLimitIsLeftWhole) {
  constexpr rlim_t kLimit = 4096;
  const struct {
    const char* name;
    size_t oldSize;
    std::vector<fault::Rule> faults;
    bool written;  // else refused, EFBIG
  } cases[] = {{"nothing else fails", kLimit + 1000, {}, false},
               {"the write fails", kLimit + 1000, {Fail(Call::kPwrite, 1, EIO)}, false},
               {"the sync after the cut fails", kLimit + 1000, {Fail(Call::kFsync, 2, EIO)}, false},
               // At the limit, not past it: put back, it would still fit.
               {"an old file exactly at the limit", kLimit, {}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    const Bytes old = RandomBytes(rng_, c.oldSize);
    WriteBytes(Path("target"), old);
    const Bytes data = RandomBytes(rng_, 100);
    const pid_t child = fork();
    if (child == 0) {
      alarm(20);
      const rlimit limit = {kLimit, kLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      std::vector<fault::Rule> faults = c.faults;
      faults.push_back(FolderTakesNoFile());
      const platform::WriteOutcome outcome = Write(data, faults);
      _exit(static_cast<int>(outcome.result) + (outcome.error == EFBIG ? 10 : 0));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.written ? static_cast<int>(WriteResult::kWritten)
                                             : static_cast<int>(WriteResult::kFailed) + 10);
    EXPECT_EQ(ReadBytes(Path("target")), c.written ? data : old);
  }
}

// Another party makes the destination at the very moment the new file is
// to take its name: a write that may not replace keeps theirs, and a write
// that refuses links keeps their link; one that may replace replaces a
// file, as it would have had it been there from the start.
TEST_F(FileWriterFaultTest, DestinationAppearsAtTheNaming) {
  const Bytes theirs(30, 't'), mine = RandomBytes(rng_, 2000);
  const auto plantFile = [&](const fault::Site&) { WriteBytes(Path("target"), theirs); };
  const auto plantLink = [&](const fault::Site&) {
    fs::create_symlink("elsewhere", Path("target"));
  };
  const struct {
    const char* what;
    std::function<void(const fault::Site&)> plant;
    bool unnamed;
    WriteRules rules;
    WriteResult result;
  } cases[] = {
      {"a file, never replace", plantFile, true, {false, false}, WriteResult::kExists},
      {"a file, never replace, no unnamed files",
       plantFile,
       false,
       {false, false},
       WriteResult::kExists},
      {"a link, refusing links", plantLink, true, {true, true}, WriteResult::kLink},
      {"a link, never replace", plantLink, true, {false, false}, WriteResult::kExists},
      {"a file, replace", plantFile, true, {true, false}, WriteResult::kWritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    std::vector<fault::Rule> faults = {{Call::kLinkat, 1, 0, "", 0, c.plant}};
    if (!c.unnamed) faults.push_back(NoUnnamedFiles());
    EXPECT_EQ(Write(mine, faults, c.rules).result, c.result);
    if (c.result == WriteResult::kWritten) {
      EXPECT_EQ(ReadBytes(Path("target")), mine);
    } else if (c.result == WriteResult::kLink || fs::is_symlink(Path("target"))) {
      EXPECT_EQ(fs::read_symlink(Path("target")), "elsewhere");
    } else {
      EXPECT_EQ(ReadBytes(Path("target")), theirs);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"target"});
  }

  // A staged file, its destination made between the staging and the naming.
  Clear();
  platform::StagedFile staged =
      platform::StageFileAt(folder_, "target", mine.data(), mine.size(), {false, false});
  ASSERT_TRUE(staged.file.valid());
  WriteBytes(Path("target"), theirs);
  EXPECT_EQ(platform::NameStagedFile(&staged, folder_, "target", {false, false}).result,
            WriteResult::kExists);
  EXPECT_EQ(ReadBytes(Path("target")), theirs);
  EXPECT_EQ(Names(), std::vector<std::string>{"target"});
}

// Where the file system has no unnamed files, the temporary is made under
// a name that nothing holds: another party that puts a link or a file at
// that very name as it is made gets none of the bytes, and what it put
// there, and where a link of its leads, stay as they were. The write takes
// another name, and succeeds.
TEST_F(FileWriterFaultTest, TheNamedTemporaryIsAlwaysANewFile) {
  const Bytes theirs(40, 't'), old = RandomBytes(rng_, 300), data = RandomBytes(rng_, 1500);
  std::string planted;  // the name the first temporary was to have
  const struct {
    const char* what;
    std::function<void()> plant;  // at |planted|
    const char* leadsTo;          // for a link
  } cases[] = {
      {"a link to a file", [&] { fs::create_symlink(Path("victim"), Path(planted)); }, "victim"},
      {"a link to nothing", [&] { fs::create_symlink(Path("nowhere"), Path(planted)); }, "nowhere"},
      {"a file", [&] { WriteBytes(Path(planted), theirs); }, nullptr},
  };
  for (const auto& c : cases) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", replacing" : ", new"));
      Clear();
      WriteBytes(Path("victim"), theirs);
      if (existing) WriteBytes(Path("target"), old);
      planted.clear();
      const platform::WriteOutcome outcome =
          Write(data, {NoUnnamedFiles(),
                       {Call::kOpenat, 1, 0, ".encryption-", O_CREAT, [&](const fault::Site& site) {
                          planted = site.path;
                          c.plant();
                        }}});
      ASSERT_FALSE(planted.empty()) << "no named temporary was made";
      EXPECT_EQ(outcome.result, WriteResult::kWritten);
      EXPECT_EQ(ReadBytes(Path("target")), data);
      EXPECT_EQ(ReadBytes(Path("victim")), theirs);
      // What was planted is theirs, not the writer's to remove.
      std::vector<std::string> names = {"target", "victim", planted};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(Names(), names);
      if (c.leadsTo != nullptr) {
        EXPECT_EQ(fs::read_symlink(Path(planted)), Path(c.leadsTo));
      } else {
        EXPECT_EQ(ReadBytes(Path(planted)), theirs);
      }
    }
  }
}

// A write in place opens the destination without following a link: one
// swapped in for the file just as it is opened is refused (ELOOP), and the
// file it leads to keeps its bytes, whether links are refused or not.
TEST_F(FileWriterFaultTest, InPlaceNeverWritesThroughALinkSwappedIn) {
  const Bytes theirs(40, 't'), old = RandomBytes(rng_, 300), data = RandomBytes(rng_, 1500);
  for (const bool refuseLinks : {false, true}) {
    SCOPED_TRACE(refuseLinks ? "links refused" : "links allowed");
    Clear();
    WriteBytes(Path("victim"), theirs);
    WriteBytes(Path("target"), old);
    const platform::WriteOutcome outcome =
        Write(data,
              {FolderTakesNoFile(),
               {Call::kOpenat, 1, 0, "target", 0,
                [&](const fault::Site&) {
                  fs::remove(Path("target"));
                  fs::create_symlink(Path("victim"), Path("target"));
                }}},
              {true, refuseLinks});
    EXPECT_EQ(outcome.result, WriteResult::kFailed);
    EXPECT_EQ(outcome.error, ELOOP);
    EXPECT_EQ(ReadBytes(Path("victim")), theirs);
    EXPECT_EQ(fs::read_symlink(Path("target")), Path("victim"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"target", "victim"}));
  }
}

// Two writes in place of one file take turns, as each would otherwise put
// back over the other's bytes what it kept: a second, begun on another
// thread while the first is writing, waits until the first is done before
// it even opens the file, and so its bytes are the ones left.
TEST_F(FileWriterFaultTest, WritesInPlaceTakeTurns) {
  if (!ThreadWatch::Possible()) GTEST_SKIP() << "no way here to tell a thread that waits";
  const Bytes old = RandomBytes(rng_, 800), first = RandomBytes(rng_, 3000),
              second = RandomBytes(rng_, 2000);
  WriteBytes(Path("target"), old);
  struct Second {
    std::thread thread;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::atomic<int> opens{0};  // of "target"
    platform::WriteOutcome outcome{WriteResult::kFailed, 0};
  } other;
  alarm(60);  // a wait for ever ends the test, not the suite
  fault::Arm({Call::kOpenat, 0, EACCES, "", O_TMPFILE, {}});  // both written in place
  fault::Arm({Call::kOpenat, 0, 0, "target", 0, [&other](const fault::Site&) {
                if (syscall(SYS_gettid) == other.tid) ++other.opens;
              }});
  fault::Arm({Call::kPwrite, 1, 0, "target", 0, [&](const fault::Site&) {
                other.thread = std::thread([&] {
                  other.tid = static_cast<pid_t>(syscall(SYS_gettid));
                  other.outcome =
                      platform::WriteFileAt(folder_, "target", second.data(), second.size(), {});
                  other.done = true;
                });
                while (other.tid == 0) sched_yield();
                const ThreadWatch watch(other.tid);
                while (!other.done && !watch.SleepsInFutex()) sched_yield();
                EXPECT_FALSE(other.done) << "a second write in place ran beside the first";
                EXPECT_EQ(other.opens, 0);
              }});
  const platform::WriteOutcome outcome =
      platform::WriteFileAt(folder_, "target", first.data(), first.size(), {});
  if (other.thread.joinable()) other.thread.join();
  fault::Disarm();
  alarm(0);
  EXPECT_EQ(outcome.result, WriteResult::kWritten);
  EXPECT_EQ(other.outcome.result, WriteResult::kWritten);
  EXPECT_EQ(other.opens, 1);
  EXPECT_EQ(ReadBytes(Path("target")), second);
  EXPECT_EQ(Names(), std::vector<std::string>{"target"});
}

// A staged file where the file system has no unnamed files is finished at
// once, by the same steps: a failure there leaves nothing behind. One that
// fails to take its name is gone.
TEST_F(FileWriterFaultTest, StagedFailures) {
  const Bytes data = RandomBytes(rng_, 500);
  const struct {
    const char* what;
    std::vector<fault::Rule> faults;
    int stagedError;  // of the staging
    int namedError;   // of the naming, for a staging that holds a file
  } cases[] = {
      {"no unnamed files: fsync fails", {NoUnnamedFiles(), Fail(Call::kFsync, 1, EIO)}, EIO, 0},
      {"no unnamed files: the naming fails",
       {NoUnnamedFiles(), Fail(Call::kLinkat, 1, EPERM), Fail(Call::kRenameat2, 1, EIO)},
       EIO,
       0},
      {"no unnamed files: the folder's fsync fails",
       {NoUnnamedFiles(), Fail(Call::kFsync, 2, EIO)},
       EIO,
       0},
      {"pwrite fails", {Fail(Call::kPwrite, 1, ENOSPC)}, ENOSPC, 0},
      {"linkat fails at the naming", {Fail(Call::kLinkat, 1, EIO)}, 0, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    for (const fault::Rule& rule : c.faults) fault::Arm(rule);
    platform::StagedFile staged =
        platform::StageFileAt(folder_, "target", data.data(), data.size(), {});
    EXPECT_EQ(staged.outcome.error, c.stagedError);
    if (c.stagedError != 0) {
      EXPECT_FALSE(staged.file.valid());
      EXPECT_EQ(staged.outcome.result, WriteResult::kFailed);
    } else {
      ASSERT_TRUE(staged.file.valid());
      EXPECT_EQ(platform::NameStagedFile(&staged, folder_, "target", {}).error, c.namedError);
    }
    fault::Disarm();
    const bool named = c.what == std::string("no unnamed files: the folder's fsync fails");
    EXPECT_EQ(Names(), named ? std::vector<std::string>{"target"} : std::vector<std::string>{});
  }
}

// A file system that fails to sync says so.
TEST_F(FileWriterFaultTest, SyncFileSystemFails) {
  EXPECT_EQ(platform::SyncFileSystem(folder_), 0);
  fault::Arm(Fail(Call::kSyncfs, 1, EIO));
  EXPECT_EQ(platform::SyncFileSystem(folder_), EIO);
  fault::Disarm();
}

}  // namespace
