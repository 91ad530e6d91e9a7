// The fault-injection library itself: which call a rule reaches, what a
// hook sees, that counting holds across threads, and its rules read from
// the environment in a child that preloads it.

#include "fault.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using fault::Call;

class FaultTest : public ::testing::Test {
 protected:
  FaultTest() : file_(open(Path("file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
  ~FaultTest() override {
    fault::Disarm();
    close(file_);
  }
  std::string Path(const std::string& name) const { return (temp_.path() / name).string(); }

  TempFolder temp_;
  int file_;
};

// The Nth call fails with the error, not made; the others are made.
TEST_F(FaultTest, FailsTheNthCall) {
  fault::Disarm();
  fault::Arm({Call::kPwrite, 2, ENOSPC, "", 0, {}});
  const char byte = 'x';
  EXPECT_EQ(pwrite(file_, &byte, 1, 0), 1);
  errno = 0;
  EXPECT_EQ(pwrite(file_, &byte, 1, 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(pwrite(file_, &byte, 1, 2), 1);
  EXPECT_EQ(fault::Calls(Call::kPwrite), 3);
  EXPECT_EQ(fs::file_size(Path("file")), 3u);  // the failed one was not made: a hole
  fault::Disarm();
  EXPECT_EQ(fault::Calls(Call::kPwrite), 0);
  EXPECT_EQ(fsync(file_), 0);
}

// Only calls that match the path, or the flags, count towards N; a hook
// runs before the call, sees it, and its own calls go through untouched.
TEST_F(FaultTest, MatchesPathsAndFlagsAndRunsHooks) {
  const int folder = open(temp_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> seen;
  fault::Arm({Call::kOpenat, 1, 0, "planted", 0, [&](const fault::Site& site) {
                seen.push_back(site.path);
                const int fd = openat(folder, "planted", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                if (fd >= 0) close(fd);
              }});
  fault::Arm({Call::kOpenat, 1, EOPNOTSUPP, "", O_TMPFILE, {}});
  fault::Arm({Call::kFsync, 1, EIO, "other", 0, {}});
  EXPECT_GE(openat(folder, "plain", O_WRONLY | O_CREAT | O_CLOEXEC, 0600), 0);
  // Planted by the hook just before the call: an exclusive create finds it.
  EXPECT_EQ(openat(folder, "planted", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(seen, std::vector<std::string>{"planted"});
  EXPECT_EQ(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600), -1);
  EXPECT_EQ(errno, EOPNOTSUPP);
  EXPECT_EQ(fsync(file_), 0);  // on "file": not the one that fails
  const int other = openat(folder, "other", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_EQ(fsync(other), -1);
  EXPECT_EQ(errno, EIO);
  close(other);
  close(folder);
}

// Calls from many threads at once: exactly one is the Nth, whichever thread
// makes it, and none is lost from the count.
TEST_F(FaultTest, CountsAcrossThreads) {
  constexpr int kThreads = 8, kEach = 200;
  fault::Arm({Call::kFdatasync, 777, EIO, "", 0, {}});
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        if (fdatasync(file_) != 0) ++failed;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 1);
  EXPECT_EQ(fault::Calls(Call::kFdatasync), kThreads * kEach);
}

// The encryption command with the library preloaded (after a sanitizer's
// runtime, in a sanitizer build), its rules from ENCRYPTION_FAULT: an exit
// status, or 128 and the signal.
class PreloadedTest : public FaultTest {
 protected:
  void SetUp() override {
#ifdef ENCRYPTION_FAULT_NO_PRELOAD
    GTEST_SKIP() << "the sanitizer's runtime, which must be preloaded first, was not found";
#endif
    WriteBytes(Path("in"), Bytes(100, 'p'));
  }

  int Seal(const std::string& rules) {
    const pid_t child = fork();
    if (child == 0) {
      alarm(20);
      setenv("LD_PRELOAD", ENCRYPTION_FAULT_PRELOAD, 1);
      setenv("ENCRYPTION_FAULT", rules.c_str(), 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(ENCRYPTION_COMMAND_PATH, "encryption", "seal", Path("in").c_str(), Path("out").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_.path())) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PreloadedTest, RulesFromTheEnvironment) {
  const std::vector<std::string> untouched = {"file", "in"};
  EXPECT_EQ(Seal("call=fsync,nth=0,errno=EIO;call=syncfs,nth=0,errno=EIO"), 1);
  EXPECT_EQ(Names(), untouched);
  EXPECT_EQ(Seal("call=linkat,path=out,signal=9"), 128 + SIGKILL);
  EXPECT_EQ(Names(), untouched);
  // A link planted at the destination just before the naming: kept.
  EXPECT_EQ(Seal("call=linkat,path=out,symlink=in>" + Path("out")), 1);
  EXPECT_EQ(fs::read_symlink(Path("out")), "in");
  fs::remove(Path("out"));
  // Two paths swapped just before the naming.
  WriteBytes(Path("a"), Bytes(3, 'a'));
  WriteBytes(Path("b"), Bytes(4, 'b'));
  EXPECT_EQ(Seal("call=linkat,path=out,exchange=" + Path("a") + ">" + Path("b")), 0);
  EXPECT_EQ(ReadBytes(Path("a")), Bytes(4, 'b'));
  EXPECT_EQ(ReadBytes(Path("b")), Bytes(3, 'a'));
  fs::remove(Path("a"));
  fs::remove(Path("b"));
  fs::remove(Path("out"));
  EXPECT_EQ(Seal("call=bogus"), 125);
  EXPECT_EQ(Seal(""), 0);  // no rule: the command runs as ever
  EXPECT_EQ(Names(), (std::vector<std::string>{"file", "in", "out"}));
}

}  // namespace
