// The file loader and writer and the file exports, in this process (whose
// library start-up took the key that the test runner sets).

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encryption.h"
#include "files/file_loader.h"
#include "files/file_writer.h"
#include "library/encryption_app.h"
#include "platform/heap.h"
#include "platform/read_loop.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::WideString;

std::u16string Wide(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Runs |body| in a child process and gives its exit status, so that a test
// can lower limits or drop privileges without touching this process.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class FileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::u16string WidePath(const std::string& name) const { return Wide(Path(name)); }

  int32_t Seal(const std::string& from, const std::string& to) {
    return PEncryptFile(WidePath(from).c_str(), WidePath(to).c_str());
  }
  int32_t Open(const std::string& from, const std::string& to) {
    return PDecryptFile(WidePath(from).c_str(), WidePath(to).c_str());
  }

  // The names in the test folder, so that a test can tell that nothing was
  // created, not even a file left behind by a failed replacement.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder folder_;
  const fs::path& dir_ = folder_.path();
  std::mt19937 rng_{7};
};

TEST_F(FileTest, LoadFillsTheAreaAndCountsOneMore) {
  uint8_t area[CEncryptionApp::kInputAreaBytes];
  for (size_t size : {0, 1, 7, 4096, 10239}) {
    SCOPED_TRACE(size);
    const Bytes content = RandomBytes(rng_, size);
    WriteBytes(Path("source"), content);
    std::memset(area, 0xee, sizeof area);
    int32_t count = -5;
    ASSERT_TRUE(LoadFile(WideString(WidePath("source").c_str()), area, &count));
    EXPECT_EQ(count, static_cast<int32_t>(size) + 1);
    EXPECT_EQ(Hex(area, size), Hex(content));
    EXPECT_EQ(area[size], 0) << "the byte after the file is not cleared";
    if (size + 1 < sizeof area) {
      EXPECT_EQ(area[size + 1], 0xee);
    }
  }
}

TEST_F(FileTest, LoadKeepsEveryByteAsItIs) {
  const Bytes binary = {0x0d, 0x0a, 0x1a, 0x20, 0x09, 0x00, 0xff};
  WriteBytes(Path("binary"), binary);
  uint8_t area[CEncryptionApp::kInputAreaBytes] = {};
  int32_t count = 0;
  ASSERT_TRUE(LoadFile(WideString(WidePath("binary").c_str()), area, &count));
  EXPECT_EQ(count, 8);
  EXPECT_EQ(Hex(area, 7), Hex(binary));
  ASSERT_TRUE(SaveFile(area, WideString(WidePath("copy").c_str()), 7));
  EXPECT_EQ(ReadBytes(Path("copy")), binary);

  // A shorter file after it: its own bytes, a zero after them, and the rest
  // of the area as the longer load left it.
  WriteBytes(Path("short"), {1, 2, 3});
  ASSERT_TRUE(LoadFile(WideString(WidePath("short").c_str()), area, &count));
  EXPECT_EQ(count, 4);
  EXPECT_EQ(Hex(area, 7), "010203000900ff");
}

TEST_F(FileTest, LoadRefusals) {
  WriteBytes(Path("too-large"), Bytes(10240, 1));
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);  // no writer: reading would wait for ever
  const struct {
    std::u16string path;
    int32_t countAfter;  // 99: kept as it was
  } cases[] = {
      {WidePath("missing"), 99},
      {WidePath("folder"), 0},
      {WidePath("pipe"), 0},
      {u"/dev/zero", 0},
      {WidePath("too-large"), 0},
      {Wide(Path("x")) + u'\xd800', 99},  // an unpaired surrogate names no file
      {u"", 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(reinterpret_cast<const uint8_t*>(c.path.data()), 2 * c.path.size()));
    uint8_t area[CEncryptionApp::kInputAreaBytes];
    std::memset(area, 0xee, sizeof area);
    int32_t count = 99;
    EXPECT_FALSE(LoadFile(WideString(c.path.c_str()), area, &count));
    EXPECT_EQ(count, c.countAfter);
    for (uint8_t b : area) ASSERT_EQ(b, 0xee) << "the area was written";
  }
}

// The read loop under every file read, over a source that gives a few bytes
// a read and can fail at a given offset, which files on a disk rarely do.
TEST(ReadUntilEnd, ShortReadsFailuresAndTheByteTooMany) {
  using platform::ReadStatus;
  constexpr size_t kNever = SIZE_MAX;
  const struct {
    const char* name;
    size_t fileSize, capacity, perRead, failAt;
    ReadStatus status;
    size_t size;
  } cases[] = {
      {"fills the buffer exactly", 10, 10, 3, kNever, ReadStatus::kRead, 10},
      {"shorter than the buffer", 4, 10, 100, kNever, ReadStatus::kRead, 4},
      {"empty, into no room", 0, 0, 1, kNever, ReadStatus::kRead, 0},
      {"one byte too many", 11, 10, 3, kNever, ReadStatus::kTooLarge, 10},
      {"one byte into no room", 1, 0, 1, kNever, ReadStatus::kTooLarge, 0},
      {"fails part way", 10, 10, 4, 4, ReadStatus::kFailed, 4},
      {"fails at once", 10, 10, 4, 0, ReadStatus::kFailed, 0},
      {"fails when looking for more", 10, 10, 4, 10, ReadStatus::kFailed, 10},
  };
  std::mt19937 rng(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = RandomBytes(rng, c.fileSize);
    size_t offset = 0;
    const auto readSome = [&](uint8_t* into, size_t count) noexcept -> ptrdiff_t {
      if (offset == c.failAt) return -1;
      const size_t got = std::min({count, c.perRead, file.size() - offset});
      std::copy_n(file.begin() + static_cast<ptrdiff_t>(offset), got, into);
      offset += got;
      return static_cast<ptrdiff_t>(got);
    };
    Bytes buffer(c.capacity + 8, 0xee);  // what lies beyond the capacity must stay untouched
    size_t size = 99;
    EXPECT_EQ(platform::ReadUntilEnd(readSome, buffer.data(), c.capacity, &size), c.status);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(Hex(buffer.data(), c.size), Hex(file.data(), c.size));
    EXPECT_EQ(Hex(buffer.data() + c.capacity, 8), "eeeeeeeeeeeeeeee");
  }
}

TEST_F(FileTest, SaveWritesExactlyTheCount) {
  const Bytes data = RandomBytes(rng_, 64);
  WriteBytes(Path("longer"), Bytes(1000, 9));
  ASSERT_TRUE(SaveFile(data.data(), WideString(WidePath("longer").c_str()), 40));
  EXPECT_EQ(Hex(ReadBytes(Path("longer"))), Hex(data.data(), 40));
  for (int32_t count : {0, -1}) {
    ASSERT_TRUE(SaveFile(data.data(), WideString(WidePath("empty").c_str()), count));
    EXPECT_TRUE(fs::exists(Path("empty")));
    EXPECT_EQ(fs::file_size(Path("empty")), 0u);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"empty", "longer"}));
}

TEST_F(FileTest, SaveKeepsPermissionsAndLinks) {
  const Bytes data = RandomBytes(rng_, 20);
  WriteBytes(Path("target"), Bytes(5, 1));
  chmod(Path("target").c_str(), 0640);
  fs::create_symlink("target", Path("link"));
  ASSERT_TRUE(SaveFile(data.data(), WideString(WidePath("link").c_str()), 20));
  EXPECT_TRUE(fs::is_symlink(Path("link")));
  EXPECT_EQ(ReadBytes(Path("target")), data);
  struct stat status;
  ASSERT_EQ(stat(Path("target").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // A dangling link: the file it names is created.
  fs::create_symlink("later", Path("dangling"));
  ASSERT_TRUE(SaveFile(data.data(), WideString(WidePath("dangling").c_str()), 20));
  EXPECT_EQ(ReadBytes(Path("later")), data);
  EXPECT_EQ(Names(), (std::vector<std::string>{"dangling", "later", "link", "target"}));
}

TEST_F(FileTest, SaveRefusals) {
  const Bytes data(16, 3);
  fs::create_directory(Path("folder"));
  for (const std::u16string& path :
       {WidePath("no-folder/file"), WidePath("folder"), WidePath("folder/"),
        WidePath("file-in-missing-folder/"), Wide(Path("bad")) + u'\xdc00'}) {
    EXPECT_FALSE(SaveFile(data.data(), WideString(path.c_str()), 16));
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(fs::is_empty(Path("folder")));
}

// A write that fails part way (here: the file size limit) leaves the
// destination as it was and no new file behind.
TEST_F(FileTest, FailedWriteLosesNothing) {
  const Bytes old = RandomBytes(rng_, 100);
  WriteBytes(Path("destination"), old);
  const Bytes data = RandomBytes(rng_, 5000);
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    return SaveFile(data.data(), WideString(WidePath("destination").c_str()), 5000) ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(Path("destination")), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"destination"});

  // Where the file cannot be replaced, it is written in place, and a failed
  // write there is still a failure.
  const Bytes zeros(16, 0);
  EXPECT_FALSE(SaveFile(zeros.data(), WideString(u"/dev/full"), 16));
}

// A folder that may not be added to, holding a file that may be written: the
// file is written in place.
TEST_F(FileTest, WritesInPlaceWhereNothingCanBeAdded) {
  const Bytes data = RandomBytes(rng_, 3000);
  chmod(dir_.c_str(), 0755);  // so that the unprivileged child can reach it
  fs::create_directory(Path("locked"));
  WriteBytes(Path("locked/file"), Bytes(10, 1));
  chmod(Path("locked/file").c_str(), 0666);
  chmod(Path("locked").c_str(), 0555);
  const auto saveAs = [&](rlim_t sizeLimit) {
    return InChild([&, sizeLimit] {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {sizeLimit, sizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      return SaveFile(data.data(), WideString(WidePath("locked/file").c_str()), 3000) ? 1 : 0;
    });
  };
  EXPECT_EQ(saveAs(RLIM_INFINITY), 1);
  EXPECT_EQ(ReadBytes(Path("locked/file")), data);
  EXPECT_EQ(saveAs(1000), 0);
  chmod(Path("locked").c_str(), 0755);
  const std::vector<fs::path> left(fs::directory_iterator(Path("locked")), {});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].filename(), "file");
}

// A destination that may not be written is left alone, though its folder
// would let a new file take its place.
TEST_F(FileTest, ReadOnlyDestinationIsKept) {
  const Bytes old = {1, 2, 3}, data(40, 4);
  chmod(dir_.c_str(), 0777);  // a folder anyone may add to
  WriteBytes(Path("read-only"), old);
  chmod(Path("read-only").c_str(), 0444);
  const int status = InChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
    return SaveFile(data.data(), WideString(WidePath("read-only").c_str()), 40) ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(Path("read-only")), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"read-only"});
}

TEST_F(FileTest, SealedFilesOpenToTheirSource) {
  const struct {
    size_t size, sealed;
  } cases[] = {{0, 32},  {1, 32},    {15, 32},     {16, 48},      {31, 48},
               {32, 64}, {100, 128}, {4096, 4128}, {10207, 10224}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes content = RandomBytes(rng_, c.size);
    WriteBytes(Path("plain"), content);
    ASSERT_EQ(Seal("plain", "sealed"), 1);
    EXPECT_EQ(fs::file_size(Path("sealed")), c.sealed);
    ASSERT_EQ(Open("sealed", "opened"), 1);
    EXPECT_EQ(Hex(ReadBytes(Path("opened"))), Hex(content));
  }
  // The header of an empty source holds "1": the source and the extra byte.
  WriteBytes(Path("empty"), {});
  ASSERT_EQ(Seal("empty", "sealed"), 1);
  const Bytes sealed = ReadBytes(Path("sealed"));
  uint8_t opened[32];
  EXPECT_EQ(Decrypt(sealed.data(), opened, 32), 0);
  EXPECT_EQ(opened[0], 0);
}

TEST_F(FileTest, SameSourceAlwaysSealsTheSame) {
  const Bytes content = RandomBytes(rng_, 20);
  WriteBytes(Path("plain"), content);
  ASSERT_EQ(Seal("plain", "first"), 1);
  WriteBytes(Path("long"), RandomBytes(rng_, 5000));  // fills the area further
  ASSERT_EQ(Seal("long", "other"), 1);
  ASSERT_EQ(Seal("plain", "second"), 1);
  EXPECT_EQ(Hex(ReadBytes(Path("second"))), Hex(ReadBytes(Path("first"))));
}

TEST_F(FileTest, SourceMayBeTheDestination) {
  const Bytes content = RandomBytes(rng_, 333);
  WriteBytes(Path("file"), content);
  ASSERT_EQ(Seal("file", "file"), 1);
  EXPECT_EQ(fs::file_size(Path("file")), 352u);
  ASSERT_EQ(Open("file", "file"), 1);
  EXPECT_EQ(ReadBytes(Path("file")), content);
}

TEST_F(FileTest, BufferSealedByEncryptOpensWithoutItsLastByte) {
  const Bytes data = RandomBytes(rng_, 50);
  Bytes sealed(80);
  ASSERT_EQ(Encrypt(data.data(), sealed.data(), 50), 80);
  WriteBytes(Path("sealed"), sealed);
  ASSERT_EQ(Open("sealed", "opened"), 1);
  EXPECT_EQ(Hex(ReadBytes(Path("opened"))), Hex(data.data(), 49));
}

TEST_F(FileTest, NameOutsideAscii) {
  const std::u16string name =
      Wide(dir_.string() + "/") + u"cl\u00e9-\u043a\u043b\u044e\u0447-\U0001F512";
  const std::string onDisk =
      dir_.string() + "/cl\xc3\xa9-\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87-\xf0\x9f\x94\x92";
  const Bytes content = RandomBytes(rng_, 77);
  WriteBytes(Path("plain"), content);
  ASSERT_EQ(PEncryptFile(WidePath("plain").c_str(), name.c_str()), 1);
  ASSERT_TRUE(fs::exists(onDisk));
  ASSERT_EQ(PDecryptFile(name.c_str(), WidePath("opened").c_str()), 1);
  EXPECT_EQ(ReadBytes(Path("opened")), content);
}

// Each failure returns 0 and leaves the destination as it was: here an
// existing destination keeps its bytes, and a new one is not created.
TEST_F(FileTest, FailuresLeaveTheDestinationAlone) {
  WriteBytes(Path("plain"), RandomBytes(rng_, 10));
  WriteBytes(Path("too-large"), RandomBytes(rng_, 10240));
  WriteBytes(Path("noise"), RandomBytes(rng_, 64));
  WriteBytes(Path("short"), RandomBytes(rng_, 14));
  const uint8_t nothing[1] = {};
  Bytes emptySealed(16);
  ASSERT_EQ(Encrypt(nothing, emptySealed.data(), 0), 16);
  WriteBytes(Path("empty-buffer"), emptySealed);  // stored length 0
  ASSERT_EQ(Seal("plain", "sealed"), 1);
  Bytes cut = ReadBytes(Path("sealed"));
  cut.resize(16);
  WriteBytes(Path("cut"), cut);
  // Sources of 10,208 bytes and more seal into files too large to open.
  WriteBytes(Path("10208"), RandomBytes(rng_, 10208));
  ASSERT_EQ(Seal("10208", "sealed-10208"), 1);
  EXPECT_EQ(fs::file_size(Path("sealed-10208")), 10240u);

  const Bytes old = {1, 2, 3};
  const struct {
    const char* what;
    int32_t (*call)(const char16_t*, const char16_t*);
    std::u16string source;
  } cases[] = {
      {"seal a missing source", PEncryptFile, WidePath("missing")},
      {"seal a source that is too large", PEncryptFile, WidePath("too-large")},
      {"seal a folder", PEncryptFile, Wide(dir_.string())},
      {"open a missing source", PDecryptFile, WidePath("missing")},
      {"open noise", PDecryptFile, WidePath("noise")},
      {"open a file too short for a block", PDecryptFile, WidePath("short")},
      {"open an empty sealed buffer", PDecryptFile, WidePath("empty-buffer")},
      {"open a sealed file cut short", PDecryptFile, WidePath("cut")},
      {"open a sealed file too large", PDecryptFile, WidePath("sealed-10208")},
      {"seal from an invalid path", PEncryptFile, Wide(Path("plain")) + u'\xd800'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path("destination"), old);
    EXPECT_EQ(c.call(c.source.c_str(), WidePath("destination").c_str()), 0);
    EXPECT_EQ(ReadBytes(Path("destination")), old);
    EXPECT_EQ(c.call(c.source.c_str(), WidePath("new").c_str()), 0);
    EXPECT_FALSE(fs::exists(Path("new")));
  }
  EXPECT_EQ(Seal("plain", "no-folder/destination"), 0);
  EXPECT_EQ(Seal("plain", "destination/"), 0);
  const std::u16string invalid = Wide(Path("new")) + u'\xdbff';
  EXPECT_EQ(PEncryptFile(WidePath("plain").c_str(), invalid.c_str()), 0);

  platform::SetHeapFailureForTesting(true);
  const int32_t withoutMemory = Seal("plain", "new");
  platform::SetHeapFailureForTesting(false);
  EXPECT_EQ(withoutMemory, 0);
  EXPECT_FALSE(fs::exists(Path("new")));
}

TEST_F(FileTest, NoFileStaysOpen) {
  WriteBytes(Path("plain"), RandomBytes(rng_, 500));
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 20; ++i) {
    Seal("plain", "sealed");
    Open("sealed", "opened");
    Open("plain", "opened");   // fails: not sealed
    Seal("missing", "other");  // fails: no source
    Seal("plain", "no-folder/x");
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// File exports on several threads at once take turns; buffer exports beside
// them run freely. Every result is right.
TEST_F(FileTest, FileExportsTakeTurns) {
  constexpr int kThreads = 6;
  std::vector<Bytes> contents;
  for (int t = 0; t < kThreads; ++t) {
    contents.push_back(RandomBytes(rng_, 100 + 700 * static_cast<size_t>(t)));
    WriteBytes(Path("plain-" + std::to_string(t)), contents.back());
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string n = std::to_string(t);
      for (int round = 0; round < 30; ++round) {
        if (Seal("plain-" + n, "sealed-" + n) != 1 || Open("sealed-" + n, "opened-" + n) != 1 ||
            ReadBytes(Path("opened-" + n)) != contents[static_cast<size_t>(t)]) {
          ++failures;
        }
        uint8_t buffer[64] = {};
        if (Encrypt(buffer, buffer, 20) != 48 || Decrypt(buffer, buffer, 48) != 19) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
