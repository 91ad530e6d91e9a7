// The file writer that the file exports and the encryption command share:
// what a failure, a race, a FIFO or a kill can leave behind.

#include "platform/posix/file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encryption.h"
#include "fault.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::WriteFileAt;
using platform::WriteResult;
using platform::WriteRules;

// Runs |body| in a child process with an alarm, so that a hang shows as a
// failure (SIGALRM), not as a test that never ends.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The sealed form of |content| as PEncryptFile writes it: the bytes and one
// zero byte after them, sealed as one buffer.
Bytes SealedForm(const Bytes& content) {
  Bytes plain = content;
  plain.push_back(0);
  Bytes sealed(plain.size() + 32);
  const int32_t length = Encrypt(plain.data(), sealed.data(), static_cast<int32_t>(plain.size()));
  if (length < 0) std::abort();  // no key in this process
  sealed.resize(static_cast<size_t>(length));
  return sealed;
}

class FileWriterTest : public ::testing::Test {
 protected:
  FileWriterTest() : folder_(open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  platform::WriteOutcome Write(const std::string& name, const Bytes& data, WriteRules rules = {}) {
    return WriteFileAt(folder_, name.c_str(), data.data(), data.size(), rules);
  }

  std::u16string WidePath(const std::string& name) const {
    const std::string path = Path(name);
    return std::u16string(path.begin(), path.end());
  }
  int32_t Seal(const std::string& from, const std::string& to) {
    return PEncryptFile(WidePath(from).c_str(), WidePath(to).c_str());
  }
  int32_t Open(const std::string& from, const std::string& to) {
    return PDecryptFile(WidePath(from).c_str(), WidePath(to).c_str());
  }

  std::vector<std::string> Names(const std::string& sub = ".") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / sub)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder temp_;
  const fs::path& dir_ = temp_.path();
  platform::Handle folder_;
  std::mt19937 rng_{23};
};

// What each kind of destination gets, under each rule; nothing is ever
// left beside it.
TEST_F(FileWriterTest, RulesAndKinds) {
  const Bytes old = {1, 2, 3}, data = RandomBytes(rng_, 700);
  WriteBytes(Path("outside"), old);
  const struct {
    const char* what;
    std::function<void()> make;  // sets up "d"
    WriteRules rules;
    WriteResult result;
    bool holdsData;  // "d" holds |data| afterwards, else what it held
  } cases[] = {
      {"new", [] {}, {false, true}, WriteResult::kWritten, true},
      {"existing, replaced", [&] { WriteBytes(Path("d"), old); }, {}, WriteResult::kWritten, true},
      {"existing, kept",
       [&] { WriteBytes(Path("d"), old); },
       {false, false},
       WriteResult::kExists,
       false},
      {"link, refused",
       [&] { fs::create_symlink(Path("outside"), Path("d")); },
       {true, true},
       WriteResult::kLink,
       false},
      {"link to nothing, refused",
       [&] { fs::create_symlink(Path("nowhere"), Path("d")); },
       {true, true},
       WriteResult::kLink,
       false},
      // Where links are not refused (as WriteFile writes, having followed
      // them first), a link found at the name is replaced itself, never
      // written through.
      {"link, replaced",
       [&] { fs::create_symlink(Path("outside"), Path("d")); },
       {},
       WriteResult::kWritten,
       true},
      {"link to nothing, replaced",
       [&] { fs::create_symlink(Path("nowhere"), Path("d")); },
       {},
       WriteResult::kWritten,
       true},
      {"folder", [&] { fs::create_directory(Path("d")); }, {}, WriteResult::kFolder, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("d"));
    c.make();
    const bool existed = fs::exists(fs::symlink_status(Path("d")));
    EXPECT_EQ(Write("d", data, c.rules).result, c.result);
    if (c.holdsData) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path("d"))));
      EXPECT_EQ(ReadBytes(Path("d")), data);
    } else if (existed && fs::is_regular_file(fs::symlink_status(Path("d")))) {
      EXPECT_EQ(ReadBytes(Path("d")), old);
    }
    EXPECT_EQ(ReadBytes(Path("outside")), old);
    EXPECT_EQ(Names(), (std::vector<std::string>{"d", "outside"}));
  }
}

// Another party creates the destination while the writer writes it without
// replacing: exactly one of the two wins, and the file holds the winner's
// bytes.
TEST_F(FileWriterTest, NeverReplaceHoldsAgainstARace) {
  const Bytes mine(5000, 'w'), theirs(100, 't');
  // The other party starts at a random instant within a span that follows
  // the outcomes: longer after it won, shorter after it lost, so that it
  // comes before, during and after the write however fast the disk is.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Write("probe", mine).result, WriteResult::kWritten);
  std::chrono::duration<double> span = 2 * (std::chrono::steady_clock::now() - start);
  fs::remove(Path("probe"));
  int writerWon = 0, otherWon = 0;
  for (int round = 0; round < 300; ++round) {
    fs::remove(Path("d"));
    const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        span * std::uniform_real_distribution<double>(0, 1)(rng_));
    bool created = false;
    std::thread other([&] {
      const auto when = std::chrono::steady_clock::now() + delay;
      while (std::chrono::steady_clock::now() < when) {
      }
      const int fd = open(Path("d").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        created = write(fd, theirs.data(), theirs.size()) == static_cast<ssize_t>(theirs.size());
        close(fd);
      }
    });
    const WriteResult result = Write("d", mine, {false, true}).result;
    other.join();
    ASSERT_NE(result == WriteResult::kWritten, created) << "round " << round;
    EXPECT_EQ(ReadBytes(Path("d")), created ? theirs : mine);
    (created ? otherWon : writerWon)++;
    span *= created ? 1.1 : 0.9;
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"d"});
  EXPECT_GT(writerWon, 0);
  EXPECT_GT(otherWon, 0);
}

// A FIFO, with a reader or without, and a socket are refused at once, by
// the writer and through the file exports.
TEST_F(FileWriterTest, NoWaitOnAFifoOrSocket) {
  WriteBytes(Path("plain"), RandomBytes(rng_, 300));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const int status = InChild([&] {
    int failures = 0;
    for (const bool reader : {false, true}) {
      const int readerFd = reader ? open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK) : -1;
      for (const char* name : {"fifo", "socket"}) {
        if (Write(name, Bytes(10, 1)).result != WriteResult::kNotRegular) ++failures;
        if (Seal("plain", name) != 0) ++failures;
      }
      if (readerFd >= 0) close(readerFd);
    }
    return failures;
  });
  close(socketFd);
  EXPECT_EQ(status, 0);  // 142 (SIGALRM): it waited
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"fifo", "plain", "socket"}));
}

// Where the folder takes no new file, the destination is overwritten in
// place. A write that fails part way (a full disk) puts the old bytes back;
// one that the file size limit would stop is refused before it starts, and
// never ends the process through SIGXFSZ half way. A file with other hard
// links is written in place only where links may be followed.
TEST_F(FileWriterTest, InPlaceNeverTears) {
  chmod(dir_.c_str(), 0755);  // so that the unprivileged child can reach it
  // Where this process may mount one, a small memory file system, filled
  // so that the new bytes find no room part way. It is mounted in a mount
  // namespace of this process's own, so that it goes with the process,
  // however the process ends.
  fs::create_directory(Path("small"));
  const bool small = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                     mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                     mount("tmpfs", Path("small").c_str(), "tmpfs", 0, "size=64k") == 0;
  struct Unmount {
    std::string path;
    ~Unmount() {
      if (!path.empty()) umount(path.c_str());
    }
  } unmount{small ? Path("small") : ""};
  const std::string base = small ? "small/" : "";
  const std::string folder = base + "locked";
  fs::create_directory(Path(folder));
  const Bytes old = RandomBytes(rng_, 5024);
  const auto attempt = [&](const Bytes& data, rlim_t sizeLimit, WriteRules rules = {}) {
    WriteBytes(Path(folder + "/file"), old);
    chmod(Path(folder + "/file").c_str(), 0666);
    chmod(Path(folder).c_str(), 0555);
    const int status = InChild([&] {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
      const rlimit limit = {sizeLimit, sizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      const platform::Handle fd(open(Path(folder).c_str(), O_RDONLY | O_DIRECTORY));
      return static_cast<int>(WriteFileAt(fd, "file", data.data(), data.size(), rules).result);
    });
    chmod(Path(folder).c_str(), 0755);
    return status;
  };
  const Bytes longer = RandomBytes(rng_, 10032), shorter = RandomBytes(rng_, 3000);
  EXPECT_EQ(attempt(longer, 8192), static_cast<int>(WriteResult::kFailed));  // 153: SIGXFSZ
  EXPECT_EQ(ReadBytes(Path(folder + "/file")), old);
  EXPECT_EQ(attempt(longer, RLIM_INFINITY), static_cast<int>(WriteResult::kWritten));
  EXPECT_EQ(ReadBytes(Path(folder + "/file")), longer);
  EXPECT_EQ(attempt(shorter, RLIM_INFINITY), static_cast<int>(WriteResult::kWritten));
  EXPECT_EQ(ReadBytes(Path(folder + "/file")), shorter);

  WriteBytes(Path(base + "elsewhere"), old);
  fs::remove(Path(folder + "/file"));
  fs::create_hard_link(Path(base + "elsewhere"), Path(folder + "/file"));
  EXPECT_EQ(attempt(shorter, RLIM_INFINITY, {true, true}),
            static_cast<int>(WriteResult::kHardLinked));
  EXPECT_EQ(ReadBytes(Path(base + "elsewhere")), old);
  fs::remove(Path(folder + "/file"));
  fs::remove(Path(base + "elsewhere"));
  EXPECT_EQ(Names(folder), std::vector<std::string>{});

  if (!small) {
    GTEST_SKIP() << "no full disk tried: no memory file system could be mounted";
  }
  WriteBytes(Path(folder + "/file"), old);
  // Full: the new bytes fit only where the old ones lie.
  std::vector<char> filler(4096, 'f');
  std::ofstream fill(Path("small/filler"), std::ios::binary);
  for (int i = 0; i < 64 && fill.write(filler.data(), static_cast<std::streamsize>(filler.size()));
       ++i) {
  }
  fill.close();
  const int full = attempt(longer, RLIM_INFINITY);
  EXPECT_EQ(full, static_cast<int>(WriteResult::kFailed));
  EXPECT_EQ(ReadBytes(Path(folder + "/file")), old);
}

// The bytes are on the disk before the destination's name points to them,
// and the folder is synced after, so that the new name survives a power
// loss: for a new destination and for one replaced.
TEST_F(FileWriterTest, SyncsTheFileThenTheFolder) {
  const Bytes old(10, 1), data = RandomBytes(rng_, 2000);
  // One fsync: whether its descriptor was a folder, and what the
  // destination held at that moment.
  struct SyncRecord {
    bool folder;
    Bytes destination;
  };
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "replaced" : "new");
    fs::remove(Path("d"));
    if (existing) WriteBytes(Path("d"), old);
    std::vector<SyncRecord> syncs;
    fault::Arm({fault::Call::kFsync, 0, 0, "", 0, [&](const fault::Site& site) {
                  struct stat status;
                  const bool folder = fstat(site.fd, &status) == 0 && S_ISDIR(status.st_mode);
                  syncs.push_back({folder, ReadBytes(Path("d"))});
                }});
    const WriteResult result = Write("d", data).result;
    fault::Disarm();
    EXPECT_EQ(result, WriteResult::kWritten);
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_FALSE(syncs[0].folder);
    EXPECT_EQ(syncs[0].destination, existing ? old : Bytes{});  // the file, before its name
    EXPECT_TRUE(syncs[1].folder);
    EXPECT_EQ(syncs[1].destination, data);  // the folder, after the name changed
  }
}

// A child seals and opens file after file, creating destinations and
// replacing them, and is killed at random instants. Every destination is
// always absent, old or complete; where it was creating them nothing else is
// ever left, and beside replaced ones at most a complete temporary.
TEST_F(FileWriterTest, KilledAtAnyInstant) {
  constexpr int kFiles = 12;
  fs::create_directory(Path("sources"));
  fs::create_directory(Path("new"));
  fs::create_directory(Path("replaced"));
  std::vector<Bytes> plain, sealed, old;
  for (int i = 0; i < kFiles; ++i) {
    const std::string n = std::to_string(i);
    plain.push_back(RandomBytes(rng_, 500 + 800 * static_cast<size_t>(i)));
    sealed.push_back(SealedForm(plain.back()));
    old.push_back(RandomBytes(rng_, 40 + static_cast<size_t>(i)));
    WriteBytes(Path("sources/plain-" + n), plain.back());
    WriteBytes(Path("sources/sealed-" + n), sealed.back());
    WriteBytes(Path("replaced/d-" + n), old.back());
  }
  std::mt19937 timing(5);
  size_t created = 0, replaced = 0;  // results seen whole, over all rounds
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < kFiles; ++i) WriteBytes(Path("replaced/d-" + std::to_string(i)), old[i]);
    // The child tells each call done by a byte on |done|, so that the kill
    // comes a chosen number of calls in, and then at a random instant
    // within the calls that follow: however slow the machine, the kills
    // fall while there is work going on, in every round.
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(done[0]);
      const auto told = [&] { return write(done[1], "x", 1) == 1; };
      for (;;) {
        for (int i = 0; i < kFiles; ++i) {
          const std::string n = std::to_string(i);
          // A call that fails ends the child at once, with a status that
          // is no kill: a writer that gave up would otherwise pass.
          if (Open("sources/sealed-" + n, "new/o-" + n) != 1 || !told()) _exit(1);
          if (Seal("sources/plain-" + n, "replaced/d-" + n) != 1 || !told()) _exit(2);
        }
        for (int i = 0; i < kFiles; ++i) unlink(Path("new/o-" + std::to_string(i)).c_str());
      }
    }
    close(done[1]);
    const int calls = round % (2 * kFiles);
    char byte;
    for (int call = 0; call < calls; ++call) ASSERT_EQ(read(done[0], &byte, 1), 1);
    usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(timing));
    kill(child, SIGKILL);
    close(done[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself";

    for (const std::string& name : Names("new")) {
      SCOPED_TRACE("new/" + name);
      ASSERT_EQ(name.rfind("o-", 0), 0u);
      EXPECT_EQ(ReadBytes(Path("new/" + name)), plain[std::stoul(name.substr(2))]);
      ++created;
    }
    for (const std::string& name : Names("replaced")) {
      SCOPED_TRACE("replaced/" + name);
      const Bytes held = ReadBytes(Path("replaced/" + name));
      if (name.rfind("d-", 0) == 0) {
        const size_t i = std::stoul(name.substr(2));
        EXPECT_TRUE(held == old[i] || held == sealed[i]);
        if (held == sealed[i]) ++replaced;
      } else {
        // The one instant between naming the new file and renaming it.
        EXPECT_NE(std::find(sealed.begin(), sealed.end(), held), sealed.end());
        fs::remove(Path("replaced/" + name));
      }
    }
    ASSERT_EQ(Names("replaced").size(), static_cast<size_t>(kFiles));
    for (const std::string& name : Names("new")) fs::remove(Path("new/" + name));
  }
  // The kills came while there was work going on, not only before it.
  EXPECT_GT(created, 0u);
  EXPECT_GT(replaced, 0u);
}

}  // namespace
