// What the tests of the `encryption` command share: the built program, run as
// its users run it, with the key in its environment, on files in a folder of
// the test's own.

#ifndef ENCRYPTION_TESTS_CLI_FIXTURE_H_
#define ENCRYPTION_TESTS_CLI_FIXTURE_H_

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/refusals.h"
#include "cli/walk.h"
#include "command_under_test.h"
#include "encryption.h"
#include "test_support.h"
#include "tool/sealed_file.h"

extern char** environ;

namespace cli_testing {

namespace fs = std::filesystem;

constexpr char kKey[] = ENCRYPTION_TEST_KEY;  // the key of this process's library too
constexpr char kOtherKey[] = "000102030405060708090a0b0c0d0e0f";

struct CommandRun {
  int status;  // the exit status, or -1 when a signal ended it
  std::string out, err;
};

// Where the command's standard output or error goes: a file the test reads
// (the default), another path such as /dev/full, nowhere (closed), a pipe
// the test reads (which no file size limit reaches), or a pipe whose reader
// is gone before the command starts.
struct Stream {
  enum { kCaptured, kPath, kClosed, kPipe, kBrokenPipe } kind = kCaptured;
  std::string path;
};

struct CommandSetup {
  std::optional<std::string> key = std::string(kKey);
  std::optional<std::string> keyFile;
  Stream out, err;
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE for the command, in bytes
  // RLIMIT_NOFILE for the command, soft and hard alike, so that it cannot
  // raise it: set by a shell that then runs it.
  std::optional<int> openFileLimit;
  // Standard input: |input| written into a pipe, which is then closed (a
  // reader that goes early leaves the rest unwritten); or the file or device
  // |inputPath|; else this process's own.
  std::optional<std::string> input;
  std::optional<std::string> inputPath;
  // NAME=VALUE entries for the command's environment, in place of this
  // process's own of those names (TERM=dumb, say); a NAME alone unsets it.
  std::vector<std::string> environment;
  // Rules for the fault-injection library (tests/fault/fault.h), preloaded
  // into the command; empty: not preloaded. Only in the programs that are
  // told where the library is (ENCRYPTION_FAULT_PRELOAD).
  std::string faults;
  // In place of the command under test (its launcher and path): another
  // program, such as this build's own command beside a Windows one.
  std::optional<std::vector<std::string>> commandLine;
};

inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// 10207 as 10,207, as the command counts.
inline std::string WithCommas(size_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// The name of the |i|th of a folder's files, f000 to f999, in name order.
inline std::string Numbered(int i) {
  char text[16];
  snprintf(text, sizeof text, "f%03d", i);
  return text;
}

// The check value of the key |hexKey|, as the fingerprint command tells it:
// the first three bytes of sixteen zero bytes enciphered under the key, by
// OpenSSL, the tests' reference, not by anything of the library's.
inline std::string CheckValueOf(const std::string& hexKey) {
  const Bytes key = FromHex(hexKey);
  const uint8_t zero[16] = {};
  uint8_t block[32];
  int length = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const bool ok =
      context != nullptr &&
      EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
      EVP_EncryptUpdate(context, block, &length, zero, sizeof zero) == 1 && length == 16;
  EVP_CIPHER_CTX_free(context);
  return ok ? Hex(block, 3) : "(OpenSSL failed)";
}

// The sealed size of |n| source bytes.
inline uintmax_t SealedSize(uintmax_t n) {
  return static_cast<uintmax_t>(SealedFileLength(static_cast<int32_t>(n)));
}

// The largest source that seals into a file that opens again, the largest
// sealed file that opens, and the largest file that the library loads.
inline constexpr size_t kLargestSource = kLargestRoundTripSource;
inline constexpr size_t kLargestSealed = kLargestOpenedFile;
inline constexpr size_t kLargestLoaded = kLargestLoadedFile;

class CliTest : public ::testing::Test {
 protected:
  // Starts the command in the test folder, with the stop signals, SIGPIPE and
  // SIGXFSZ at their defaults whatever this process has.
  pid_t Start(const std::vector<std::string>& args, const CommandSetup& setup = {}) {
    std::vector<std::string> env;
    const auto replaced = [&setup](const std::string& entry) {
      for (const std::string& given : setup.environment) {
        if (entry.rfind(given.substr(0, given.find('=')) + "=", 0) == 0) return true;
      }
      return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("ENCRYPTION_KEY", 0) != 0 && !replaced(entry)) env.push_back(entry);
    }
    for (const std::string& given : setup.environment) {
      if (given.find('=') != std::string::npos) env.push_back(given);
    }
    if (setup.key) env.push_back("ENCRYPTION_KEY=" + *setup.key);
    if (setup.keyFile) env.push_back("ENCRYPTION_KEY_FILE=" + *setup.keyFile);
    if (!setup.faults.empty()) {
#ifdef ENCRYPTION_FAULT_PRELOAD
      env.push_back(std::string("LD_PRELOAD=") + ENCRYPTION_FAULT_PRELOAD);
      env.push_back("ENCRYPTION_FAULT=" + setup.faults);
#else
      ADD_FAILURE() << "this program is not told where the fault-injection library is";
#endif
    }
    // The command's line: its launcher (wine, say) and itself, then |args|.
    std::vector<std::string> words =
        setup.commandLine ? *setup.commandLine : command_under_test::CommandLine();
    words.insert(words.end(), args.begin(), args.end());
    if (setup.openFileLimit) {
      const std::string n = std::to_string(*setup.openFileLimit);
      words.insert(words.begin(),
                   {std::string("/bin/sh"), std::string("-c"),
                    "ulimit -Sn " + n + " && ulimit -Hn " + n + " && exec \"$0\" \"$@\""});
    }
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : words) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::pair<int, const Stream*> streams[] = {{1, &setup.out}, {2, &setup.err}};
    std::array<int, 3> readEnds = {-1, -1, -1};
    std::vector<int> writeEnds;  // the command's, closed here once it has them
    int inputEnd = -1;           // where this process writes the command's input
    if (setup.input) {
      int ends[2];
      EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
      writeEnds.push_back(ends[0]);  // the command's end, though it reads it
      inputEnd = ends[1];
    } else if (setup.inputPath) {
      posix_spawn_file_actions_addopen(&actions, 0, setup.inputPath->c_str(), O_RDONLY, 0);
    }
    for (const auto& [fd, stream] : streams) {
      const fs::path captured = dir_ / (fd == 1 ? ".stdout" : ".stderr");
      if (stream->kind == Stream::kClosed) {
        posix_spawn_file_actions_addclose(&actions, fd);
      } else if (stream->kind == Stream::kPipe || stream->kind == Stream::kBrokenPipe) {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], fd);
        writeEnds.push_back(ends[1]);
        if (stream->kind == Stream::kPipe) {
          readEnds[static_cast<size_t>(fd)] = ends[0];
        } else {
          close(ends[0]);
        }
      } else {
        posix_spawn_file_actions_addopen(
            &actions, fd, stream->kind == Stream::kPath ? stream->path.c_str() : captured.c_str(),
            O_WRONLY | O_CREAT | O_TRUNC, 0600);
      }
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
      sigaddset(&defaults, signal);
    }
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The command inherits the file size limit this process has as it starts
    // it; this process writes nothing meanwhile, and has it back at once.
    rlimit saved = {};
    if (setup.fileSizeLimit) {
      EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
      rlimit lowered = saved;
      lowered.rlim_cur = std::min(*setup.fileSizeLimit, saved.rlim_max);
      EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    const std::string cwd = fs::current_path();
    fs::current_path(dir_);
    pid_t pid = -1;
    // A launcher given by its name alone is looked for in the PATH.
    const int spawned =
        posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    fs::current_path(cwd);
    if (setup.fileSizeLimit) {
      EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    }
    for (const int end : writeEnds) close(end);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    readEnds_[pid] = readEnds;
    if (inputEnd >= 0) {
      // A write to a reader that has gone fails here (EPIPE), not the test.
      signal(SIGPIPE, SIG_IGN);
      inputWriters_[pid] = std::thread([inputEnd, input = *setup.input, this, pid] {
        size_t written = 0;
        while (written < input.size()) {
          const ssize_t n = write(inputEnd, input.data() + written, input.size() - written);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          written += static_cast<size_t>(n);
        }
        close(inputEnd);
        std::lock_guard<std::mutex> lock(inputMutex_);
        inputTaken_[pid] = written;
      });
    }
    return pid;
  }

  CommandRun Finish(pid_t pid) {
    // The pipes first, to their end, which comes when the command exits.
    std::array<std::string, 3> piped;
    const std::array<int, 3> readEnds = readEnds_[pid];
    readEnds_.erase(pid);
    std::vector<pollfd> open;
    std::vector<std::string*> into;  // what each of |open| is read into
    for (size_t fd = 1; fd <= 2; ++fd) {
      if (readEnds[fd] < 0) continue;
      open.push_back({readEnds[fd], POLLIN, 0});
      into.push_back(&piped[fd]);
    }
    while (!open.empty()) {
      if (poll(open.data(), open.size(), -1) < 0 && errno != EINTR) break;
      for (size_t i = open.size(); i-- > 0;) {
        if (open[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = read(open[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          into[i]->append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          close(open[i].fd);
          open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
          into.erase(into.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (auto writer = inputWriters_.find(pid); writer != inputWriters_.end()) {
      writer->second.join();
      inputWriters_.erase(writer);
    }
    CommandRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                   readEnds[1] >= 0 ? piped[1] : Slurp(dir_ / ".stdout"),
                   readEnds[2] >= 0 ? piped[2] : Slurp(dir_ / ".stderr")};
    fs::remove(dir_ / ".stdout");
    fs::remove(dir_ / ".stderr");
    return run;
  }

  // Runs the command in the test folder. |key| and |keyFile| set the two
  // variables (nullopt: unset).
  CommandRun Command(const std::vector<std::string>& args, std::optional<std::string> key = kKey,
                     std::optional<std::string> keyFile = std::nullopt) {
    CommandSetup setup;
    setup.key = std::move(key);
    setup.keyFile = std::move(keyFile);
    return Finish(Start(args, setup));
  }

  fs::path Path(const std::string& name) const {
    return dir_ / name;
  }

  // Empties the test folder, for the next case of a table.
  void Clear() {
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
  }

  // Every file and folder under |folder|, as paths relative to it.
  std::set<std::string> Everything(const std::string& folder) {
    std::set<std::string> found;
    if (!fs::exists(Path(folder))) return found;
    for (const auto& entry : fs::recursive_directory_iterator(Path(folder))) {
      found.insert(fs::relative(entry.path(), Path(folder)).string());
    }
    return found;
  }

  // The files under |folder|, each with its bytes in hexadecimal.
  std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> found;
    for (const std::string& name : Everything(folder)) {
      const fs::path path = Path(folder) / name;
      if (fs::is_regular_file(fs::symlink_status(path))) found[name] = Hex(ReadBytes(path));
    }
    return found;
  }

  TempFolder folder_;
  const fs::path& dir_ = folder_.path();
  std::mt19937 rng_{11};
  std::map<pid_t, std::array<int, 3>> readEnds_;  // a started command's piped streams
  std::map<pid_t, std::thread> inputWriters_;     // each writing a command's input
  std::mutex inputMutex_;
  std::map<pid_t, size_t> inputTaken_;  // of a command's input, the bytes written before it closed
};

// Runs |body| on a thread of its own until the object goes: a racer beside
// a run of the command.
class Racer {
 public:
  template <typename Body>
  explicit Racer(Body body)
      : thread_([this, body]() mutable {
          while (!stop_.load()) body();
        }) {}
  ~Racer() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A pseudo-terminal, for the command's standard output or error (a Stream
// of kind kPath to path()). It passes bytes as they are (no newline becomes
// "\r\n"), and both its ends stay open here, so that what the command wrote
// waits to be read after it exits. Small outputs only: nothing reads it
// while the command runs.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw;
    if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) return;
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Terminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  Stream stream() const { return {Stream::kPath, path_}; }
  // All that reached the terminal since the last Read.
  std::string Read() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
};

#define EXPECT_RUN(run, code, errPart)                            \
  do {                                                            \
    const CommandRun& r_ = (run);                                 \
    EXPECT_EQ(r_.status, code) << r_.err;                         \
    EXPECT_NE(r_.err.find(errPart), std::string::npos) << r_.err; \
  } while (0)

}  // namespace cli_testing

#endif  // ENCRYPTION_TESTS_CLI_FIXTURE_H_
