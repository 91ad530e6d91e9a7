// The Windows side of the command's process, streams, keys and library
// loading, run under Wine by ctest: what a path named on the command line
// is, reading and writing streams, the bytes and errors of the standard
// streams, a key file's access list, the environment the library reads, and
// a library loaded by its full path alone.

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/error_text.h"
#include "platform/keys.h"
#include "platform/library_loader.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/streams.h"
#include "platform/windows/access_list.h"
#include "platform/windows/paths.h"
#include "platform/windows/utf16.h"

namespace {

using platform::PathKind;

// A key's text, as a key file holds it.
constexpr char kKeyText[] = "000102030405060708090a0b0c0d0e0f";

// The full path, in the form that reaches past MAX_PATH.
std::wstring Full(const std::wstring& path) {
  std::wstring full;
  EXPECT_EQ(platform::FullPathOf(path, &full), 0);
  return full;
}

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  EXPECT_TRUE(platform::Utf16Of(text, &wide)) << text;
  return wide;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD wrote = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
  CloseHandle(file);
}

std::string ReadBytes(const std::string& path) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(1 << 16, '\0');
  DWORD got = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

// A fresh folder of the test's own, whose name is not ASCII, removed with
// what it holds at the end.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temporary[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temporary), 0u);
    static int count = 0;
    root_ = platform::Utf8Of(temporary) + "command_platform_test_" +
            std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++count) +
            "_\xc3\xa9\xe2\x82\xac";
    ASSERT_TRUE(CreateDirectoryW(Wide(root_).c_str(), nullptr)) << root_;
  }
  void TearDown() override { Remove(Wide(root_)); }

  const std::string& root() const { return root_; }
  std::string At(const std::string& name) const { return root_ + "\\" + name; }

 private:
  static void Remove(const std::wstring& path) {
    const std::wstring long_path = Full(path);
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((long_path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring inside = path + L"\\" + name;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          Remove(inside);
        } else {
          const std::wstring long_inside = Full(inside);
          SetFileAttributesW(long_inside.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(long_inside.c_str());
        }
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryW(long_path.c_str());
  }

  std::string root_;
};

// A folder path longer than the plain form of the calls takes, made one
// level at a time through the long form.
std::string MakeDeepFolder(const std::string& root) {
  std::string path = root;
  for (int level = 0; path.size() < 300; ++level) {
    path += "\\" + std::string(40, static_cast<char>('a' + level));
    const std::wstring full = Full(Wide(path));
    EXPECT_TRUE(CreateDirectoryW(full.c_str(), nullptr));
  }
  return path;
}

using KindOfPath = Folder;

TEST_F(KindOfPath, TellsEachKindByTheName) {
  WriteBytes(At("file"), "bytes");
  ASSERT_TRUE(CreateDirectoryW(Wide(At("folder")).c_str(), nullptr));
  const struct {
    std::string path;
    PathKind kind;
  } cases[] = {
      {At("file"), PathKind::kRegular},
      {At("folder"), PathKind::kFolder},
      {At("folder") + "\\", PathKind::kFolder},
      {root() + "/folder", PathKind::kFolder},  // the other separator
      {At("missing"), PathKind::kMissing},
      {At("missing\\below"), PathKind::kMissing},
      {At("file\\below"), PathKind::kThroughFile},
      {At("file\\below\\further"), PathKind::kThroughFile},
      {"NUL", PathKind::kStream},
      {At("NUL"), PathKind::kStream},  // a device in any folder
      {"\\\\.\\NUL", PathKind::kStream},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(platform::KindOfPath(each.path), each.kind) << each.path;
  }
}

TEST_F(KindOfPath, TakesPathsLongerThanThePlainForm) {
  const std::string deep = MakeDeepFolder(root());
  const std::string file = deep + "\\file";
  const std::wstring full = Full(Wide(file));
  const HANDLE handle =
      CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  EXPECT_EQ(platform::KindOfPath(deep), PathKind::kFolder);
  EXPECT_EQ(platform::KindOfPath(file), PathKind::kRegular);
  EXPECT_TRUE(platform::NameExists(file));
  EXPECT_FALSE(platform::NameExists(deep + "\\missing"));
  std::vector<uint8_t> buffer(16);
  const platform::Input input = platform::ReadInput(file, buffer.data(), buffer.size());
  EXPECT_EQ(input.result, platform::InputResult::kRead);
}

// A named pipe is told a stream by its name: looking at it takes no
// instance from its server, which a client then still connects to.
TEST_F(KindOfPath, LeavesANamedPipeToItsClient) {
  const std::string name =
      "\\\\.\\pipe\\command_platform_test_" + std::to_string(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeW(Wide(name).c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::KindOfPath(name), PathKind::kStream);
  EXPECT_TRUE(platform::NameExists(name));
  const HANDLE client =
      CreateFileW(Wide(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(client, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  CloseHandle(server);
}

using ReadInput = Folder;

TEST_F(ReadInput, ReadsWhatFitsAndTellsWhatDoesNot) {
  WriteBytes(At("four"), "abcd");
  WriteBytes(At("five"), "abcde");
  WriteBytes(At("empty"), "");
  ASSERT_TRUE(CreateDirectoryW(Wide(At("folder")).c_str(), nullptr));
  const struct {
    std::string name;
    platform::InputResult result;
    uint64_t size;
    std::string bytes;
  } cases[] = {
      {"four", platform::InputResult::kRead, 4, "abcd"},  // exactly the capacity
      {"five", platform::InputResult::kTooLarge, 5, ""},
      {"empty", platform::InputResult::kRead, 0, ""},
      {"folder", platform::InputResult::kFolder, 0, ""},
      {"missing", platform::InputResult::kMissing, 0, ""},
  };
  for (const auto& each : cases) {
    uint8_t buffer[4] = {};
    const platform::Input input = platform::ReadInput(At(each.name), buffer, sizeof buffer);
    EXPECT_EQ(input.result, each.result) << each.name;
    EXPECT_EQ(input.size, each.size) << each.name;
    if (each.result == platform::InputResult::kRead) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), input.size), each.bytes);
    }
  }
}

// Standard output, or input, put for the test's length where the test
// says, and put back after.
class StandardStream {
 public:
  StandardStream(int fd, HANDLE handle) : fd_(fd), saved_(_dup(fd)) {
    fflush(stdout);
    const int replacement = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    EXPECT_GE(replacement, 0);
    EXPECT_EQ(_dup2(replacement, fd), 0);
    _close(replacement);
  }
  ~StandardStream() {
    fflush(stdout);
    clearerr(stdout);
    _dup2(saved_, fd_);
    _close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

struct Pipe {
  Pipe() { EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 16)); }
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

std::string Drain(HANDLE read) {
  std::string bytes(1 << 16, '\0');
  DWORD got = 0;
  if (!ReadFile(read, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) got = 0;
  bytes.resize(got);
  return bytes;
}

TEST(StandardStreams, CarryTheBytesAsTheyAre) {
  platform::KeepStandardStreamsOpen();
  Pipe pipe;
  {
    const StandardStream output(platform::kStandardOutput, pipe.write);
    EXPECT_FALSE(platform::IsTerminal(platform::kStandardOutput));
    EXPECT_TRUE(platform::WriteText(platform::kStandardOutput, "a\nb\r\n\x1a\xc3\xa9\n"));
  }
  EXPECT_EQ(Drain(pipe.read), "a\nb\r\n\x1a\xc3\xa9\n");
  CloseHandle(pipe.read);
}

// A report sent to a pipe whose reader has gone fails with EPIPE, and the
// process goes on.
TEST(StandardStreams, TellAPipeWithNoReaderAsEpipe) {
  {
    Pipe pipe;
    CloseHandle(pipe.read);
    const StandardStream output(platform::kStandardOutput, pipe.write);
    errno = 0;
    EXPECT_FALSE(platform::WriteText(platform::kStandardOutput, "lost\n"));
    EXPECT_EQ(errno, EPIPE);
  }
  {
    Pipe pipe;
    CloseHandle(pipe.read);
    const StandardStream output(platform::kStandardOutput, pipe.write);
    platform::OutputStream standardOutput;
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(standardOutput.Write(bytes, sizeof bytes), EPIPE);
  }
}

TEST(StandardStreams, ReadStandardInputToItsEnd) {
  Pipe pipe;
  DWORD wrote = 0;
  ASSERT_TRUE(WriteFile(pipe.write, "in\r\n\x1a put", 9, &wrote, nullptr));
  CloseHandle(pipe.write);
  {
    const StandardStream input(platform::kStandardInput, pipe.read);
    platform::KeepStandardStreamsOpen();  // binary, as the command has it
    uint8_t buffer[16] = {};
    const platform::Input read = platform::ReadInput("", buffer, sizeof buffer);
    EXPECT_EQ(read.result, platform::InputResult::kRead);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read.size), "in\r\n\x1a put");
  }
}

// A closed standard stream gets a stand-in that takes no bytes, so that the
// next file opened does not take its number; reading or writing it fails
// as on POSIX, with EBADF.
TEST(StandardStreams, KeepAClosedOneTaken) {
  fflush(stdout);
  const int savedInput = _dup(platform::kStandardInput);
  const int savedOutput = _dup(platform::kStandardOutput);
  ASSERT_GE(savedInput, 0);
  ASSERT_GE(savedOutput, 0);
  _close(platform::kStandardInput);
  _close(platform::kStandardOutput);
  platform::KeepStandardStreamsOpen();
  const intptr_t input = _get_osfhandle(platform::kStandardInput);
  const intptr_t output = _get_osfhandle(platform::kStandardOutput);
  const int next = _open("NUL", _O_RDONLY);
  uint8_t buffer[4] = {};
  const platform::Input read = platform::ReadInput("", buffer, sizeof buffer);
  errno = 0;
  const bool wrote = platform::WriteText(platform::kStandardOutput, "lost\n");
  const int writeError = errno;
  platform::OutputStream standardOutput;
  const int streamError = standardOutput.Write(buffer, sizeof buffer);
  clearerr(stdout);
  _dup2(savedInput, platform::kStandardInput);
  _dup2(savedOutput, platform::kStandardOutput);
  _close(savedInput);
  _close(savedOutput);
  EXPECT_NE(input, -1);
  EXPECT_NE(output, -1);
  EXPECT_GT(next, platform::kStandardError);
  if (next >= 0) _close(next);
  EXPECT_EQ(read.result, platform::InputResult::kFailed);
  EXPECT_EQ(read.error, EBADF);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(writeError, EBADF);
  EXPECT_EQ(streamError, EBADF);
}

using OutputStream = Folder;

// Only a pipe or a character device is written as a stream: a file in the
// path's place is left as it is. A device is no console, and takes bytes.
TEST_F(OutputStream, OpensStreamsAlone) {
  WriteBytes(At("file"), "old");
  {
    platform::OutputStream stream;
    EXPECT_EQ(stream.Open(At("file")), EEXIST);
  }
  EXPECT_EQ(ReadBytes(At("file")), "old");
  platform::OutputStream missing;
  EXPECT_EQ(missing.Open(At("missing")), ENOENT);
  platform::OutputStream device;
  ASSERT_EQ(device.Open("NUL"), 0);
  EXPECT_FALSE(device.IsTerminal());
  const uint8_t bytes[] = {'x', '\n'};
  EXPECT_EQ(device.Write(bytes, sizeof bytes), 0);
  EXPECT_EQ(device.Close(), 0);
}

TEST(StopSignals, AreNamedAsTheCommandTellsThem) {
  EXPECT_STREQ(platform::SignalName(2), "Ctrl-C");
  EXPECT_STREQ(platform::SignalName(21), "Ctrl-Break");
  EXPECT_STREQ(platform::SignalName(1), "the console closing");
}

TEST(Processors, AreThoseOfTheAffinityMask) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  const unsigned all = platform::AvailableProcessors();
  if (__builtin_popcountll(process) > 1) {
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)));
    EXPECT_EQ(platform::AvailableProcessors(), 1u);
    SetProcessAffinityMask(GetCurrentProcess(), process);
  }
  EXPECT_EQ(all, static_cast<unsigned>(__builtin_popcountll(process)));
  EXPECT_EQ(platform::RaiseOpenFileLimit(12345), 12345u);
}

TEST(RandomBytes, FillsTheBufferAnew) {
  uint8_t first[32] = {};
  uint8_t second[32] = {};
  ASSERT_EQ(platform::RandomBytes(first, sizeof first), 0);
  ASSERT_EQ(platform::RandomBytes(second, sizeof second), 0);
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
  const uint8_t zeros[16] = {};
  EXPECT_NE(std::memcmp(first + 16, zeros, sizeof zeros), 0);  // the end too
}

TEST(SetEnvironment, ChangesTheBlockTheLibraryReadsAndTheRuntimesCopy) {
  const char* name = "ENCRYPTION_PLATFORM_TEST_VARIABLE";
  ASSERT_EQ(platform::SetEnvironment(name, "C:\\k\xc3\xa9ys\\app.key"), 0);
  wchar_t value[64] = {};
  EXPECT_EQ(GetEnvironmentVariableW(L"ENCRYPTION_PLATFORM_TEST_VARIABLE", value, 64), 15u);
  EXPECT_STREQ(value, L"C:\\k\u00e9ys\\app.key");
  const wchar_t* copy = _wgetenv(L"ENCRYPTION_PLATFORM_TEST_VARIABLE");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, L"C:\\k\u00e9ys\\app.key");
  ASSERT_EQ(platform::SetEnvironment(name, nullptr), 0);
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableW(L"ENCRYPTION_PLATFORM_TEST_VARIABLE", value, 64), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  EXPECT_EQ(_wgetenv(L"ENCRYPTION_PLATFORM_TEST_VARIABLE"), nullptr);
  EXPECT_EQ(platform::SetEnvironment(name, nullptr), 0);  // not there: nothing to remove
}

// The library reads its variables as UTF-16 and hands them on as UTF-8: a
// value that no code page holds (a full-width backslash, which a code page
// would turn into "\\", so that a path led elsewhere; a character beyond
// the first 65,536) reaches it as the command set it.
TEST(SetEnvironment, TheLibraryReadsWhatWasSet) {
  const char* name = "ENCRYPTION_PLATFORM_TEST_VARIABLE";
  const std::string elsewhere = "C:\\keys\xef\xbc\xbc..\xef\xbc\xbc\xf0\x9f\x94\x91.key";
  ASSERT_EQ(platform::SetEnvironment(name, elsewhere.c_str()), 0);
  char value[64] = {};
  EXPECT_EQ(platform::ReadEnvironment(name, value, sizeof value),
            static_cast<long>(elsewhere.size()));
  EXPECT_EQ(std::string(value), elsewhere);
  char small[8] = {};
  EXPECT_EQ(platform::ReadEnvironment(name, small, sizeof small), platform::kTooLong);
  EXPECT_EQ(platform::SetEnvironment(name, nullptr), 0);
  EXPECT_EQ(platform::ReadEnvironment(name, value, sizeof value), platform::kNotSet);
}

// A named pipe of the test's own, one instance, which a thread serves: it
// waits for the client, writes |bytes| to it and ends the pipe as a
// server that is done does (flushed, disconnected, closed).
class ServedPipe {
 public:
  explicit ServedPipe(std::string bytes)
      : name_("\\\\.\\pipe\\command_platform_test_key_" + std::to_string(GetCurrentProcessId()) +
              "_" + std::to_string(++count_)),
        bytes_(std::move(bytes)) {
    pipe_ = CreateNamedPipeW(Wide(name_).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                             1, 1 << 16, 0, 0, nullptr);
    EXPECT_NE(pipe_, INVALID_HANDLE_VALUE);
    server_ = std::thread([this] {
      if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
      DWORD wrote = 0;
      WriteFile(pipe_, bytes_.data(), static_cast<DWORD>(bytes_.size()), &wrote, nullptr);
      FlushFileBuffers(pipe_);
      DisconnectNamedPipe(pipe_);
    });
  }
  ~ServedPipe() {
    server_.join();
    CloseHandle(pipe_);
  }
  const std::string& name() const { return name_; }

 private:
  static inline int count_ = 0;
  std::string name_;
  std::string bytes_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::thread server_;
};

// What the library's reader takes from |name|: the bytes, or the status.
std::string ReadAsTheLibrary(const std::string& name) {
  char buffer[4096];
  size_t size = 0;
  int error = 0;
  const platform::ReadStatus status =
      platform::ReadSmallFile(name.c_str(), buffer, sizeof buffer, &size, &error);
  if (status != platform::ReadStatus::kRead) {
    return "<status " + std::to_string(static_cast<int>(status)) + ", " + std::to_string(error) +
           ">";
  }
  return std::string(buffer, size);
}

// The passage gives its bytes, whole, to the first reader, as the library
// reads a key file, and to no one after. Each passage has a name of its
// own, that of a pipe of the process's.
TEST(KeyPassage, GivesItsBytesOnceToTheLibrarysReader) {
  const std::string key = std::string(kKeyText) + "\n";
  const std::string longest = key + std::string(4096 - key.size(), ' ');
  for (const std::string& bytes : {key, longest, std::string()}) {
    SCOPED_TRACE(bytes.size());
    platform::KeyPassage passage;
    ASSERT_EQ(passage.Open(bytes.data(), bytes.size()), 0);
    const std::string prefix =
        "\\\\.\\pipe\\encryption-key-" + std::to_string(GetCurrentProcessId()) + "-";
    EXPECT_EQ(passage.name().rfind(prefix, 0), 0u) << passage.name();
    EXPECT_EQ(ReadAsTheLibrary(passage.name()), bytes);
    // Gone, or on its way out (disconnected, not yet closed): nothing more.
    const std::string again = ReadAsTheLibrary(passage.name());
    EXPECT_EQ(
        again.rfind(
            "<status " + std::to_string(static_cast<int>(platform::ReadStatus::kCannotOpen)) + ", ",
            0),
        0u)
        << again;
  }
  platform::KeyPassage one, other;
  ASSERT_EQ(one.Open("a", 1), 0);
  ASSERT_EQ(other.Open("b", 1), 0);
  EXPECT_NE(one.name(), other.name());
  EXPECT_EQ(ReadAsTheLibrary(other.name()), "b");
  EXPECT_EQ(ReadAsTheLibrary(one.name()), "a");
  EXPECT_EQ(one.Open(longest.data(), longest.size() + 1) == 0, false) << "more than a key file";
}

// No one may take the name from the passage, nor open it but the user, and
// a passage that no one read ends all the same, its name gone.
TEST(KeyPassage, IsTheUsersAloneAndEndsUnread) {
  std::wstring name;
  {
    platform::KeyPassage passage;
    ASSERT_EQ(passage.Open(kKeyText, 32), 0);
    name = Wide(passage.name());
    const HANDLE second = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE) << "another instance of the passage's pipe";
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  }
  EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  platform::KeyPassage passage;
  ASSERT_EQ(passage.Open(kKeyText, 32), 0);
  const HANDLE reader = CreateFileW(Wide(passage.name()).c_str(), READ_CONTROL, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  ACL* acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(reader, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &acl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(acl, nullptr) << "no access list: anyone may open it";
  ASSERT_EQ(acl->AceCount, 1u);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, &entry));
  EXPECT_EQ(static_cast<ACE_HEADER*>(entry)->AceType, ACCESS_ALLOWED_ACE_TYPE);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  alignas(void*) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  CloseHandle(token);
  EXPECT_TRUE(EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart,
                       reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
  LocalFree(descriptor);
  CloseHandle(reader);
}

// The command reads a named pipe that a key file names to its end, as its
// server writes it; a file or a missing pipe in its place is refused. A
// pipe is told by its name, and looking at it takes nothing from it.
TEST(ReadPipedKey, ReadsANamedPipeToItsEnd) {
  const std::string key = std::string(kKeyText) + "\n";
  {
    ServedPipe pipe(key);
    const std::optional<platform::FileAccess> access = platform::AccessOf(pipe.name().c_str());
    ASSERT_TRUE(access.has_value());
    EXPECT_TRUE(access->pipe);
    EXPECT_FALSE(access->regular);
    char buffer[4096];
    size_t size = 0;
    int error = 0;
    EXPECT_EQ(platform::ReadPipedKey(pipe.name().c_str(), buffer, sizeof buffer, &size, &error),
              platform::ReadStatus::kRead)
        << error;
    EXPECT_EQ(std::string(buffer, size), key);
  }
  {
    ServedPipe pipe(std::string(4097, '0'));
    char buffer[4096];
    size_t size = 0;
    int error = 0;
    EXPECT_EQ(platform::ReadPipedKey(pipe.name().c_str(), buffer, sizeof buffer, &size, &error),
              platform::ReadStatus::kTooLarge);
  }
  {
    // The library's reader takes a named pipe too.
    ServedPipe pipe(key);
    EXPECT_EQ(ReadAsTheLibrary(pipe.name()), key);
  }
  char buffer[64];
  size_t size = 0;
  int error = 0;
  EXPECT_EQ(platform::ReadPipedKey("\\\\.\\pipe\\command_platform_test_none", buffer, sizeof buffer,
                                   &size, &error),
            platform::ReadStatus::kCannotOpen);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(platform::ReadPipedKey("C:\\windows\\win.ini", buffer, sizeof buffer, &size, &error),
            platform::ReadStatus::kNotRegular);
}

// The encryption command beside this program, run with |arguments| and
// the key file variable set to |keyFile| (unset when empty): its exit
// status and standard output.
std::pair<DWORD, std::string> RunCommand(const std::wstring& arguments,
                                         const std::string& keyFile) {
  wchar_t program[MAX_PATH];
  EXPECT_NE(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  std::wstring command = program;
  command.resize(command.find_last_of(L'\\') + 1);
  command += L"encryption.exe";
  std::wstring line = L"\"" + command + L"\" " + arguments;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  EXPECT_TRUE(CreatePipe(&read, &write, &inherited, 1 << 16));
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  SetEnvironmentVariableW(L"ENCRYPTION_KEY", nullptr);
  SetEnvironmentVariableW(L"ENCRYPTION_KEY_FILE",
                          keyFile.empty() ? nullptr : Wide(keyFile).c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child = {};
  const bool started = CreateProcessW(command.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &child) != FALSE;
  SetEnvironmentVariableW(L"ENCRYPTION_KEY_FILE", nullptr);
  CloseHandle(write);
  EXPECT_TRUE(started) << "error " << GetLastError();
  if (!started) {
    CloseHandle(read);
    return {~DWORD{0}, ""};
  }
  std::string out;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(read);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  return {status, out};
}

// A named pipe as the command's key file, named by the option or by the
// variable: read to its end by the command, which hands the key on to the
// library through a passage of its own as it loads it.
TEST(KeyFromANamedPipe, ReachesTheLibraryThroughTheCommand) {
  // The check value of the key (FIPS-197's example C.1): E(0^16) begins so.
  const std::string expected = "c6a13b\n";
  {
    ServedPipe pipe(std::string(kKeyText) + "\r\n");
    EXPECT_EQ(RunCommand(L"fingerprint --key-file " + Wide(pipe.name()), ""),
              std::make_pair(DWORD{0}, expected));
  }
  {
    ServedPipe pipe(std::string(" ") + kKeyText);
    EXPECT_EQ(RunCommand(L"fingerprint", pipe.name()), std::make_pair(DWORD{0}, expected));
  }
  {
    ServedPipe pipe("no key");
    EXPECT_EQ(RunCommand(L"fingerprint --key-file " + Wide(pipe.name()), "").first, DWORD{1});
  }
}

// An entry of an access list: allows or denies |mask| to the well-known
// SID |who|, or to a user of the machine when |who| is WinNullSid.
struct Entry {
  bool allow;
  WELL_KNOWN_SID_TYPE who;
  DWORD mask;
  DWORD flags = 0;
};

// The access list of |entries|, in |storage|.
const ACL* AccessList(const std::vector<Entry>& entries, std::vector<DWORD>* storage) {
  storage->assign(1024, 0);
  auto* list = reinterpret_cast<ACL*>(storage->data());
  EXPECT_TRUE(
      InitializeAcl(list, static_cast<DWORD>(storage->size() * sizeof(DWORD)), ACL_REVISION));
  for (const Entry& entry : entries) {
    DWORD sid[SECURITY_MAX_SID_SIZE / sizeof(DWORD)] = {};
    if (entry.who == WinNullSid) {
      SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
      PSID user = nullptr;
      EXPECT_TRUE(AllocateAndInitializeSid(&nt, 5, 21, 1, 2, 3, 1001, 0, 0, 0, &user));
      CopySid(sizeof sid, sid, user);
      FreeSid(user);
    } else {
      DWORD size = sizeof sid;
      EXPECT_TRUE(CreateWellKnownSid(entry.who, nullptr, sid, &size));
    }
    EXPECT_TRUE(entry.allow
                    ? AddAccessAllowedAceEx(list, ACL_REVISION, entry.flags, entry.mask, sid)
                    : AddAccessDeniedAceEx(list, ACL_REVISION, entry.flags, entry.mask, sid));
  }
  return list;
}

TEST(AccessList, TellsWhoBesidesTheOwnerMayReachTheFile) {
  constexpr DWORD kRead = FILE_GENERIC_READ;
  constexpr DWORD kWrite = FILE_GENERIC_WRITE;
  const Entry owner = {true, WinNullSid, FILE_ALL_ACCESS};
  const struct {
    const char* label;
    std::vector<Entry> entries;
    unsigned mode;
    bool groupReads, groupWrites, othersRead, othersWrite;
  } cases[] = {
      {"the owner alone", {owner}, 0600, false, false, false, false},
      {"another user reads", {owner, {true, WinNullSid, kRead}}, 0600, false, false, false, false},
      {"SYSTEM and Administrators",
       {owner,
        {true, WinLocalSystemSid, FILE_ALL_ACCESS},
        {true, WinBuiltinAdministratorsSid, FILE_ALL_ACCESS}},
       0600,
       false,
       false,
       false,
       false},
      {"Everyone reads", {owner, {true, WinWorldSid, kRead}}, 0644, true, false, true, false},
      {"Everyone reads, generically",
       {owner, {true, WinWorldSid, GENERIC_READ}},
       0644,
       true,
       false,
       true,
       false},
      {"Everyone may do anything",
       {owner, {true, WinWorldSid, GENERIC_ALL}},
       0666,
       true,
       true,
       true,
       true},
      {"Users read", {owner, {true, WinBuiltinUsersSid, kRead}}, 0640, true, false, false, false},
      {"Authenticated Users read and write",
       {owner, {true, WinAuthenticatedUserSid, kRead | kWrite}},
       0660,
       true,
       true,
       false,
       false},
      {"Everyone appends",
       {owner, {true, WinWorldSid, FILE_APPEND_DATA}},
       0622,
       false,
       true,
       false,
       true},
      {"Everyone reads its attributes alone",
       {owner, {true, WinWorldSid, FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE}},
       0600,
       false,
       false,
       false,
       false},
      {"Everyone denied reading first",
       {owner, {false, WinWorldSid, kRead}, {true, WinWorldSid, kRead}},
       0600,
       false,
       false,
       false,
       false},
      {"Everyone denied reading after it may",
       {owner, {true, WinWorldSid, kRead}, {false, WinWorldSid, kRead}},
       0644,
       true,
       false,
       true,
       false},
      {"Everyone denied, Users allowed",
       {owner, {false, WinWorldSid, kRead}, {true, WinBuiltinUsersSid, kRead}},
       0600,
       false,
       false,
       false,
       false},
      {"Everyone reads what a folder's files inherit",
       {owner, {true, WinWorldSid, kRead, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE}},
       0600,
       false,
       false,
       false,
       false},
  };
  for (const auto& each : cases) {
    std::vector<DWORD> storage;
    platform::FileAccess access = {};
    access.mode = 0600;
    platform::TellReach(AccessList(each.entries, &storage), &access);
    EXPECT_EQ(access.mode, each.mode) << each.label;
    EXPECT_EQ(access.groupReads, each.groupReads) << each.label;
    EXPECT_EQ(access.groupWrites, each.groupWrites) << each.label;
    EXPECT_EQ(access.othersRead, each.othersRead) << each.label;
    EXPECT_EQ(access.othersWrite, each.othersWrite) << each.label;
  }
  platform::FileAccess open = {};
  open.mode = 0600;
  platform::TellReach(nullptr, &open);
  EXPECT_EQ(open.mode, 0666u) << "no access list at all";
}

using AccessOf = Folder;

TEST_F(AccessOf, TellsTheOwnerAndWhatTheFileIs) {
  WriteBytes(At("key"), "key");
  ASSERT_TRUE(CreateDirectoryW(Wide(At("folder")).c_str(), nullptr));
  const std::optional<platform::FileAccess> file = platform::AccessOf(At("key").c_str());
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->regular);
  EXPECT_TRUE(file->ownedByUser);
  EXPECT_NE(file->owner, 0u);
  EXPECT_EQ(file->mode & 0700, 0600u);
  const std::optional<platform::FileAccess> folder = platform::AccessOf(At("folder").c_str());
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->regular);
  EXPECT_FALSE(platform::AccessOf(At("missing").c_str()));
  const std::optional<platform::FileAccess> device = platform::AccessOf("NUL");
  if (device) {
    EXPECT_FALSE(device->regular);
  }
}

// The warnings' words: the owner by its account name, the process's own
// here, and the icacls line that makes a file private granting that same
// account, by name.
TEST_F(AccessOf, GivesTheWarningsWordsInWindowsTerms) {
  WriteBytes(At("key"), "key");
  const std::optional<platform::FileAccess> file = platform::AccessOf(At("key").c_str());
  ASSERT_TRUE(file);
  wchar_t user[256];
  DWORD size = 256;
  ASSERT_TRUE(GetUserNameW(user, &size));
  const std::string name = platform::Utf8Of(user);
  const std::string& owner = file->ownerName;
  ASSERT_GT(owner.size(), name.size()) << owner;
  EXPECT_EQ(owner.substr(owner.size() - name.size() - 1), "\\" + name) << owner;
  EXPECT_EQ(platform::OwnerWords(*file), owner);

  const std::string account = owner.find(' ') == std::string::npos ? owner : '"' + owner + '"';
  const std::string change =
      " /inheritance:r /grant:r " + account + ":F /remove *S-1-1-0 *S-1-5-32-545 *S-1-5-11";
  const std::string shown = "C:\\keys\\app.key";
  EXPECT_EQ(platform::PrivateAdvice(&shown), "icacls C:\\keys\\app.key" + change);
  EXPECT_EQ(platform::PrivateAdvice(nullptr), "icacls on it with" + change);
  EXPECT_EQ(platform::AccessWords(*file), "by its access list");

  platform::FileAccess unnamed = *file;
  unnamed.ownerName.clear();
  unnamed.owner = 1001;
  EXPECT_EQ(platform::OwnerWords(unnamed), "relative id 1001");
  for (const std::string words : {platform::PrivateFileWords(), platform::NewKeyFileWords()}) {
    EXPECT_EQ(words.find("mode"), std::string::npos) << words;
    EXPECT_NE(words.find("access list"), std::string::npos) << words;
  }
}

// The command's words for the errors that the Windows side gives are glibc's,
// as the Linux build says them (tests/error_text_test.cpp checks the table
// against glibc itself), where msvcrt's differ or say "Unknown error".
TEST(ErrorText, SaysGlibcsWordsForTheErrorsOfTheWindowsSide) {
  const struct {
    int error;
    const char* words;
  } cases[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {EEXIST, "File exists"},
      {ENOTDIR, "Not a directory"},
      {EISDIR, "Is a directory"},
      {ENOSPC, "No space left on device"},
      {EBUSY, "Device or resource busy"},
      {EIO, "Input/output error"},
      {EINVAL, "Invalid argument"},
      {EBADF, "Bad file descriptor"},
      {EFBIG, "File too large"},
      {EMFILE, "Too many open files"},
      {ENOMEM, "Cannot allocate memory"},
      {EROFS, "Read-only file system"},
      {EPIPE, "Broken pipe"},
      {EXDEV, "Invalid cross-device link"},
      {EAGAIN, "Resource temporarily unavailable"},
      {ENAMETOOLONG, "File name too long"},
      {ENOTEMPTY, "Directory not empty"},
      {EILSEQ, "Invalid or incomplete multibyte or wide character"},
      {ELOOP, "Too many levels of symbolic links"},
      {ENOTSUP, "Operation not supported"},
      {EOPNOTSUPP, "Operation not supported"},
      {EOVERFLOW, "Value too large for defined data type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_STREQ(platform::ErrorText(c.error), c.words);
  }
}

using LoadedLibrary = Folder;

// A library named by its file name alone is looked for beside the program
// and in the system's folder, never in the current folder; by its full path
// it loads from there, whatever the path holds.
TEST_F(LoadedLibrary, ComesFromItsFullPathAndNeverFromTheCurrentFolder) {
  const std::string folder = platform::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(folder.back() == '\\' || folder.back() == '/') << folder;
  const std::string planted = At("planted_copy.dll");
  ASSERT_TRUE(CopyFileW(Wide(folder + "Encryption.dll").c_str(), Wide(planted).c_str(), TRUE));
  wchar_t current[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, current), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(root()).c_str()));
  {
    const platform::LoadedLibrary byName("planted_copy.dll");
    EXPECT_FALSE(byName.loaded());
    EXPECT_STRNE(byName.error(), "");
  }
  {
    const platform::LoadedLibrary relative(".\\planted_copy.dll");
    EXPECT_TRUE(relative.loaded()) << relative.error();
  }
  SetCurrentDirectoryW(current);
  const platform::LoadedLibrary byPath(planted.c_str());
  ASSERT_TRUE(byPath.loaded()) << byPath.error();
  EXPECT_NE(byPath.Find(ENCRYPTION_ENCRYPT_EXPORT), nullptr);
  EXPECT_EQ(byPath.Find("NoSuchExport"), nullptr);
  const platform::LoadedLibrary beside("Encryption.dll");
  EXPECT_TRUE(beside.loaded()) << beside.error();
}

}  // namespace
