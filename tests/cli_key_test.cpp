// The key as the encryption command takes it: --key-file, which wins over
// both variables; the key file read as the library reads it; the warnings
// about a key file that others can reach; and keygen -, which sends a new
// key down a pipe but never to a terminal.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_fixture.h"

namespace cli_testing {
namespace {

// A pipe whose buffer is full, its reading end blocking: a command that
// writes its report there is held at its first line until the test reads.
void MakeFullPipe(int ends[2]) {
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string filler(4096, '.');
  for (size_t size : {filler.size(), size_t{1}}) {
    while (write(ends[1], filler.data(), size) > 0) {
    }
  }
  ASSERT_EQ(fcntl(ends[0], F_SETFL, 0), 0);
}

const std::string kPlain = "a file sealed under one key or another";

// Whether |text| shows eight digits of |key| in a row, in either case.
bool ShowsKey(const std::string& text, const std::string& key) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  for (size_t at = 0; at + 8 <= key.size(); ++at) {
    if (lower.find(key.substr(at, 8)) != std::string::npos) return true;
  }
  return false;
}

// Whether |text| is a key as keygen writes it: 32 lower-case hexadecimal
// digits and a newline.
bool IsKeyLine(const std::string& text) {
  return text.size() == 33 && text.back() == '\n' &&
         std::all_of(text.begin(), text.end() - 1,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

size_t Lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class CliKeyTest : public CliTest {
 protected:
  void SetUp() override { WriteBytes(Path("plain"), Bytes(kPlain.begin(), kPlain.end())); }

  // A key file |name| in the test folder holding |content|, with |mode|.
  void KeyFile(const std::string& name, const std::string& content, mode_t mode = 0600) {
    WriteBytes(Path(name), Bytes(content.begin(), content.end()));
    ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
  }

  // Whether the sealed file |name| opens to the plain text under |key|, given
  // in ENCRYPTION_KEY.
  bool OpensUnder(const std::string& name, const std::string& key) {
    fs::remove(Path("opened"));
    return Command({"open", name, "opened"}, key).status == 0 && Slurp(Path("opened")) == kPlain;
  }
};

// The option's file gives the key however the environment is set, even set
// in a way that alone has no key: the file's key seals, and the environment's
// does not. So does a file whose name looks like a key: it is read, since
// it exists, and not taken for a key given by mistake.
TEST_F(CliKeyTest, KeyFileOptionWinsOverTheEnvironment) {
  for (const std::string& name : {std::string("option.key"), std::string(kOtherKey) + ".key"}) {
    KeyFile(name, std::string(kOtherKey) + "\n");
  }
  KeyFile("variable.key", std::string(kKey) + "\n");
  const struct {
    const char* what;
    std::optional<std::string> key, keyFile;
  } cases[] = {
      {"ENCRYPTION_KEY set", kKey, std::nullopt},
      {"ENCRYPTION_KEY_FILE set", std::nullopt, Path("variable.key").string()},
      {"both set", kKey, Path("variable.key").string()},
      {"neither set", std::nullopt, std::nullopt},
      {"ENCRYPTION_KEY not a key", "not a key", std::nullopt},
  };
  for (const std::string& name : {std::string("option.key"), std::string(kOtherKey) + ".key"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(name + ", " + c.what);
      fs::remove(Path("sealed"));
      const CommandRun seal =
          Command({"seal", "--key-file", name, "plain", "sealed"}, c.key, c.keyFile);
      EXPECT_EQ(seal.status, 0) << seal.err;
      EXPECT_EQ(seal.err, "") << "no warning for a private key file";
      EXPECT_TRUE(OpensUnder("sealed", kOtherKey));
      EXPECT_FALSE(OpensUnder("sealed", kKey));

      fs::remove(Path("opened"));
      const CommandRun open =
          Command({"open", "--key-file", name, "sealed", "opened"}, c.key, c.keyFile);
      EXPECT_EQ(open.status, 0) << open.err;
      EXPECT_EQ(Slurp(Path("opened")), kPlain);
      const CommandRun verify = Command({"verify", "--key-file", name, "sealed"}, c.key);
      EXPECT_EQ(verify.status, 0) << verify.err;
    }
  }
}

// A key file from the option that gives no key is refused, whatever key the
// environment holds, and told about as the option's; a value that looks like
// a key is never shown back, in any message.
TEST_F(CliKeyTest, BadKeyFileOptionIsExplainedAndNotShown) {
  std::string upper = kKey, grouped;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  for (size_t i = 0; i < upper.size(); i += 8) {
    if (i > 0) grouped += ' ';
    grouped.append(upper, i, 8);
  }
  KeyFile("bad.key", std::string(20, 'z'));
  KeyFile("keys/" + upper, std::string(20, 'z'));  // a name that looks like a key, holding none
  KeyFile("long.key", std::string(kKey) + std::string(4096 - 32 + 1, ' '));
  // A key given for the file is a usage error, as a key anywhere on the
  // command line is, in either form of the option.
  const struct {
    std::vector<std::string> option;
    int status;
    std::string problem;
  } cases[] = {
      {{"--key-file", kKey}, 2, "--key-file was given what looks like a key, not a path"},
      {{"--key-file", grouped}, 2, "--key-file was given what looks like a key, not a path"},
      {{"--key-file=" + grouped}, 2, "--key-file was given what looks like a key, not a path"},
      {{"--key-file", "missing.key"},
       1,
       "cannot read the key file missing.key: No such file or directory"},
      {{"--key-file", "bad.key"}, 1, "the key file bad.key does not hold a key"},
      {{"--key-file", "keys"}, 1, std::string("the key file keys ") + refusal::kNotRegular},
      {{"--key-file", "/dev/zero"},
       1,
       std::string("the key file /dev/zero ") + refusal::kNotRegular},
      {{"--key-file", "keys/" + upper},
       1,
       "the key file that --key-file names (not shown: the name looks like a key) "
       "does not hold a key"},
      {{"--key-file", "long.key"}, 1, "the key file long.key is longer than 4,096 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option.back());
    std::vector<std::string> args = {"seal"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    args.insert(args.end(), {"plain", "sealed"});
    const CommandRun run = Command(args, kKey);
    EXPECT_RUN(run, c.status, c.problem);
    if (c.status == 1) {
      EXPECT_NE(run.err.find("With --key-file the key is read from that file alone"),
                std::string::npos)
          << run.err;
    }
    EXPECT_FALSE(ShowsKey(run.err, kKey)) << "the key was shown: " << run.err;
    EXPECT_FALSE(fs::exists(Path("sealed"))) << "sealed under the environment's key";
  }
}

// Whether the memory that the process |pid| may write (its heap, its stack,
// its data) holds |text|, read through /proc; nullopt when it cannot be
// read from here. Mappings too large to be anything but reserved space (a
// sanitizer's shadow) are passed over.
std::optional<bool> MemoryHolds(pid_t pid, const std::string& text) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  const int memory = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || memory < 0) {
    if (memory >= 0) close(memory);
    return std::nullopt;
  }
  constexpr size_t kChunk = size_t{1} << 20, kLargest = size_t{1} << 26;
  std::vector<char> chunk(kChunk + text.size());
  bool readAny = false, holds = false;
  for (std::string line; !holds && std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.size() < 2 || permissions[0] != 'r' || permissions[1] != 'w') continue;
    const size_t dash = range.find('-');
    const uint64_t low = std::stoull(range.substr(0, dash), nullptr, 16);
    const uint64_t high = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (high - low > kLargest) continue;
    // Chunk by chunk, each with the bytes before it that a match may start in.
    size_t kept = 0;
    for (uint64_t at = low; !holds && at < high; at += kChunk) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, high - at));
      const ssize_t got = pread(memory, chunk.data() + kept, want, static_cast<off_t>(at));
      if (got <= 0) break;
      readAny = true;
      const size_t held = kept + static_cast<size_t>(got);
      holds = std::search(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(held),
                          text.begin(),
                          text.end()) != chunk.begin() + static_cast<std::ptrdiff_t>(held);
      kept = std::min(held, text.size() - 1);
      std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(held - kept),
                chunk.begin() + static_cast<std::ptrdiff_t>(held), chunk.begin());
    }
  }
  close(memory);
  if (!readAny) return std::nullopt;
  return holds;
}

// A --key-file value that looks like a key and names no file is most likely
// the key itself: it is refused as a usage error, never put into the
// command's environment (where it would stay for as long as the process
// runs, for any program it started), and the library takes no key at all,
// however the environment is set; the message tells why, without showing it. The command is held at
// that message, written to a pipe already full, while its memory is read for the environment entry
// that it would have made.
TEST_F(CliKeyTest, AKeyGivenForTheKeyFileIsNotPassedOn) {
  KeyFile("variable.key", std::string(kKey) + "\n");
  std::string grouped;  // "00010203 04050607 ..."
  for (size_t i = 0; i < 32; i += 8) grouped += (i > 0 ? " " : "") + std::string(kOtherKey + i, 8);
  const std::string problem = "--key-file was given what looks like a key, not a path";
  const struct {
    const char* what;
    std::string value;
    std::optional<std::string> key, keyFile;
  } cases[] = {
      {"ENCRYPTION_KEY set", kOtherKey, kKey, std::nullopt},
      {"ENCRYPTION_KEY_FILE set", kOtherKey, std::nullopt, Path("variable.key").string()},
      {"grouped, ENCRYPTION_KEY set", grouped, kKey, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int ends[2];
    ASSERT_NO_FATAL_FAILURE(MakeFullPipe(ends));
    CommandSetup setup;
    setup.key = c.key;
    setup.keyFile = c.keyFile;
    setup.err = {Stream::kPath, "/proc/self/fd/" + std::to_string(ends[1])};
    const pid_t pid = Start({"seal", "--key-file", c.value, "plain", "sealed"}, setup);

    // Once the message is in the command's memory, it has loaded the library
    // and waits to write the message.
    std::optional<bool> environment;
    bool unreadable = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;) {
      const std::optional<bool> waiting = MemoryHolds(pid, problem);
      if (!waiting) {
        unreadable = true;
        break;
      }
      if (*waiting) {
        environment = MemoryHolds(pid, "ENCRYPTION_KEY_FILE=" + c.value);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(ends[1]);
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
      err.append(buffer, static_cast<size_t>(n));
    }
    close(ends[0]);
    err.erase(0, err.find_first_not_of('.'));
    const CommandRun run = Finish(pid);

    EXPECT_EQ(run.status, 2) << err;
    EXPECT_NE(err.find("encryption: " + problem), std::string::npos) << err;
    EXPECT_FALSE(ShowsKey(err, kOtherKey)) << "the key was shown: " << err;
    EXPECT_FALSE(fs::exists(Path("sealed"))) << "sealed under the environment's key";
    if (unreadable) GTEST_SKIP() << "the memory of another process cannot be read here";
    ASSERT_TRUE(environment.has_value()) << "the command never came to its message";
    EXPECT_FALSE(*environment) << "the key went into the environment";
  }
}

// The explanation reads a key file as the library does: the same white
// space, the same limits on the file and on its name, and what the library
// takes the command never calls wrong.
TEST_F(CliKeyTest, KeyFileIsReadAsTheLibraryReadsIt) {
  ASSERT_EQ(Command({"seal", "plain", "sealed"}).status, 0);
  std::string longest;  // a name of 4,095 bytes, the most the library takes
  while (longest.size() + 2 + 7 <= 4095) longest += "./";
  longest += "app.key";
  ASSERT_EQ(longest.size(), 4095u);
  const struct {
    const char* what;
    std::string content, name;
    const char* problem;  // null: the key is taken
  } cases[] = {
      {"every kind of white space", std::string(" \t\n\v\f\r") + kKey + "\r\n\v", "app.key",
       nullptr},
      {"4,096 bytes", std::string(kKey) + std::string(4096 - 32, '\n'), "app.key", nullptr},
      {"4,097 bytes", std::string(kKey) + std::string(4097 - 32, '\n'), "app.key",
       "the key file app.key is longer than 4,096 bytes"},
      {"a NUL after the key", std::string(kKey) + '\0', "app.key",
       "the key file app.key does not hold a key"},
      {"a non-breaking space", std::string(kKey) + "\xc2\xa0", "app.key",
       "the key file app.key does not hold a key"},
      {"a name of 4,095 bytes", std::string(kKey) + "\n", longest, nullptr},
      {"a name of 4,096 bytes", std::string(kKey) + "\n", "/" + longest,
       "the key file's name is longer than 4,095 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyFile("app.key", c.content);
    const CommandRun run = Command({"verify", "sealed"}, std::nullopt, c.name);
    if (c.problem == nullptr) {
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      EXPECT_RUN(run, 1, c.problem);
    }
  }
}

// A key file that its group or others can read or write is used, with one
// warning line that names it and the fix; a private one is used without a
// word. Both ways of naming the file, the option and the variable, are
// looked at, as the library opens the file: through a link.
TEST_F(CliKeyTest, WarnsOfAKeyFileOthersCanReach) {
  SKIP_UNLESS_POSIX_COMMAND("file modes (the access list is cli_windows_test.cpp's)");
  ASSERT_EQ(Command({"seal", "plain", "sealed"}).status, 0);
  const struct {
    mode_t mode;
    const char* warning;  // null: none
  } modes[] = {
      {0644, "the key file app.key can be read by its group and others (mode 0644)"},
      {0620, "the key file app.key can be written by its group (mode 0620)"},
      {0606, "the key file app.key can be read and written by others (mode 0606)"},
      {0640, "the key file app.key can be read by its group (mode 0640)"},
      {0624, "the key file app.key can be written by its group and read by others (mode 0624)"},
      {0600, nullptr},
      {0400, nullptr},
      {0700, nullptr},
  };
  for (const auto& m : modes) {
    KeyFile("app.key", std::string(kKey) + "\n", m.mode);
    for (const bool option : {true, false}) {
      SCOPED_TRACE(std::to_string(m.mode) + (option ? " --key-file" : " ENCRYPTION_KEY_FILE"));
      const CommandRun run = option
                                 ? Command({"verify", "--key-file", "app.key", "sealed"}, kOtherKey)
                                 : Command({"verify", "sealed"}, std::nullopt, "app.key");
      EXPECT_EQ(run.status, 0) << run.err;
      if (m.warning == nullptr) {
        EXPECT_EQ(run.err, "");
      } else {
        EXPECT_NE(run.err.find(m.warning), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("chmod 600 app.key"), std::string::npos) << run.err;
        EXPECT_EQ(Lines(run.err), 1u) << run.err;
      }
    }
  }

  // A folder or a device is refused as no key file, not to be made private.
  for (const char* notAFile : {"/tmp", "/dev/zero"}) {
    const CommandRun run = Command({"verify", "--key-file", notAFile, "sealed"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find("chmod"), std::string::npos) << run.err;
  }

  // Through a link: the file it leads to is what counts, not the link.
  fs::create_symlink("app.key", Path("link.key"));
  ASSERT_EQ(chmod(Path("app.key").c_str(), 0600), 0);
  EXPECT_EQ(Command({"verify", "--key-file", "link.key", "sealed"}).err, "");
  ASSERT_EQ(chmod(Path("app.key").c_str(), 0604), 0);
  EXPECT_NE(Command({"verify", "--key-file", "link.key", "sealed"})
                .err.find("the key file link.key can be read by others (mode 0604)"),
            std::string::npos);

  // A name that looks like a key is not shown in the warning either.
  std::string upper = kOtherKey;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  KeyFile(upper, std::string(kKey) + "\n", 0644);
  const CommandRun secret = Command({"verify", "sealed"}, std::nullopt, upper);
  EXPECT_EQ(secret.status, 0) << secret.err;
  EXPECT_NE(secret.err.find("the key file (not shown: its name looks like a key) can be read by "
                            "its group and others (mode 0644)"),
            std::string::npos)
      << secret.err;
  EXPECT_FALSE(ShowsKey(secret.err, kOtherKey)) << secret.err;
}

// A key file owned by another user is warned of: that user can change it.
// Run as root, a private file given to another user is still read; run as
// anyone else, a file of root's shows the warning (and holds no key).
TEST_F(CliKeyTest, WarnsOfAKeyFileAnotherUserOwns) {
  SKIP_UNLESS_POSIX_COMMAND("owners by user id");
  if (geteuid() == 0) {
    ASSERT_EQ(Command({"seal", "plain", "sealed"}).status, 0);
    KeyFile("app.key", std::string(kKey) + "\n");
    ASSERT_EQ(chown(Path("app.key").c_str(), 65534, 65534), 0);
    const CommandRun run = Command({"verify", "--key-file", "app.key", "sealed"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the key file app.key is owned by another user (uid 65534)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    return;
  }
  struct stat status;
  if (stat("/etc/passwd", &status) != 0 || status.st_uid == geteuid()) {
    GTEST_SKIP() << "no file of another user's to name, and no way to make one";
  }
  const CommandRun run = Command({"verify", "--key-file", "/etc/passwd", "plain"});
  EXPECT_NE(run.err.find("the key file /etc/passwd is owned by another user (uid " +
                         std::to_string(status.st_uid) + ")"),
            std::string::npos)
      << run.err;
}

// keygen - writes a new key, and nothing else, to standard output: one that
// then works, and a new one each time.
TEST_F(CliKeyTest, KeygenToStandardOutput) {
  std::set<std::string> keys;
  const Stream pipe{Stream::kPipe, {}}, file{Stream::kCaptured, {}}, err{Stream::kCaptured, {}};
  for (const Stream& out : {pipe, file, pipe}) {
    CommandSetup setup;
    setup.key = std::nullopt;
    setup.out = out;
    setup.err = err;
    const CommandRun run = Finish(Start({"keygen", "-"}, setup));
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(IsKeyLine(run.out)) << run.out;
    EXPECT_FALSE(ShowsKey(run.err, run.out.substr(0, 32))) << run.err;
    keys.insert(run.out.substr(0, 32));
  }
  EXPECT_EQ(keys.size(), 3u) << "the same key twice";
  EXPECT_FALSE(fs::exists(Path("-")));

  const std::string key = *keys.begin();
  ASSERT_EQ(Command({"seal", "plain", "sealed"}, key).status, 0);
  EXPECT_TRUE(OpensUnder("sealed", key));
  EXPECT_FALSE(OpensUnder("sealed", kKey));
}

// Never to a terminal, where the key would stay on the screen; and a key
// that cannot all be written is a failure told.
TEST_F(CliKeyTest, KeygenToStandardOutputRefusesATerminalAndTellsAFailure) {
  SKIP_UNLESS_POSIX_COMMAND("terminals through a pseudo-terminal, and /dev/full");
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(terminal, 0) << strerror(errno);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const char* name = ptsname(terminal);
  ASSERT_NE(name, nullptr);
  // Held open, so that the terminal stays up between the runs and what a run
  // wrote to it waits to be read.
  const int held = open(name, O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0) << strerror(errno);
  const Stream onTerminal{Stream::kPath, name}, full{Stream::kPath, "/dev/full"};
  const Stream closed{Stream::kClosed, {}}, noReader{Stream::kBrokenPipe, {}};
  const struct {
    const char* what;
    Stream out;
    const char* problem;
  } cases[] = {
      {"a terminal", onTerminal, "will not write a key to a terminal"},
      {"a full disk", full, "cannot write the key to standard output: No space left on device"},
      {"closed", closed, "cannot write the key to standard output: Bad file descriptor"},
      {"no reader", noReader, "cannot write the key to standard output: Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CommandSetup setup;
    setup.out = c.out;
    setup.err = Stream{Stream::kCaptured, {}};
    const CommandRun run = Finish(Start({"keygen", "-"}, setup));
    EXPECT_RUN(run, 1, c.problem);
  }
  // Nothing reached the terminal.
  char shown[64];
  EXPECT_EQ(read(terminal, shown, sizeof shown), -1);
  EXPECT_EQ(errno, EAGAIN);
  close(held);
  close(terminal);
  EXPECT_FALSE(fs::exists(Path("-")));
}

// fingerprint prints the key's check value, from wherever the key comes,
// and the value is that of OpenSSL for the key; keygen tells the check
// value of the key it wrote, and nothing with -q.
TEST_F(CliKeyTest, FingerprintIsTheKeysCheckValue) {
  // The reference itself, for the key of FIPS-197's example C.1 and the key
  // of SP 800-38A's examples, whose E(0^16) begin so.
  ASSERT_EQ(CheckValueOf(kOtherKey), "c6a13b");
  ASSERT_EQ(CheckValueOf(kKey), "7df76b");
  KeyFile("other.key", std::string(kOtherKey) + "\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> key, keyFile;
    std::string expected;
  } cases[] = {
      {"ENCRYPTION_KEY", {"fingerprint"}, kKey, std::nullopt, kKey},
      {"ENCRYPTION_KEY_FILE", {"fingerprint"}, std::nullopt, Path("other.key").string(), kOtherKey},
      {"--key-file", {"fingerprint", "--key-file", "other.key"}, kKey, std::nullopt, kOtherKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandRun run = Command(c.args, c.key, c.keyFile);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, CheckValueOf(c.expected) + "\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_RUN(Command({"fingerprint"}, std::nullopt), 1, "no key is set");
  EXPECT_RUN(Command({"fingerprint", "plain"}), 2, "fingerprint takes no paths");

  const CommandRun made = Command({"keygen", "new.key"}, std::nullopt);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string key = Slurp(Path("new.key")).substr(0, 32);
  EXPECT_NE(made.err.find("; its check value is " + CheckValueOf(key) + "\n"), std::string::npos)
      << made.err;
  EXPECT_EQ(Command({"fingerprint", "--key-file", "new.key"}).out, CheckValueOf(key) + "\n");
  const CommandRun quiet = Command({"keygen", "-q", "quiet.key"}, std::nullopt);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

// --key-file - takes the key from standard input, and a key file that is a
// pipe (a shell's <(...)) is read to its end: the key seals, no word is said
// about the file's access, and the key never enters the environment, which
// only names the command's own pipe. Standard input cannot be both the key
// and the source; what is no key, or too long, is told as for a key file.
TEST_F(CliKeyTest, KeyFromStandardInputOrAPipe) {
  const bool windows = command_under_test::WindowsCommand();
  ASSERT_EQ(Command({"seal", "plain", "expected"}, kOtherKey).status, 0);
  const Bytes expected = ReadBytes(Path("expected"));
  KeyFile("other.key", std::string(kOtherKey) + "\n");
  for (const bool fromFile : {false, true}) {
    // Through a pipe, and from a file that standard input is redirected from.
    SCOPED_TRACE(fromFile ? "a file" : "a pipe");
    CommandSetup setup;
    setup.key = kKey;  // the option wins
    if (fromFile) {
      setup.inputPath = Path("other.key").string();
    } else {
      setup.input = std::string(" ") + kOtherKey + "\n";
    }
    fs::remove(Path("sealed"));
    const CommandRun run = Finish(Start({"seal", "--key-file", "-", "plain", "sealed"}, setup));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(Path("sealed")), expected);
  }
  // Named pipes and /dev/fd/N as POSIX shells make them; the Windows
  // command's named pipes are tested in tests/windows/.
  if (!windows) {
    // A named pipe, written by a shell as the command reads it, named by
    // the option or by the variable.
    ASSERT_EQ(mkfifo(Path("key-pipe").c_str(), 0600), 0);
    ASSERT_EQ(chmod(Path("key-pipe").c_str(), 0666), 0);  // a key file so open is warned of
    for (const bool option : {true, false}) {
      SCOPED_TRACE(option ? "--key-file" : "ENCRYPTION_KEY_FILE");
      CommandSetup setup;
      setup.key = std::nullopt;
      if (!option) setup.keyFile = Path("key-pipe").string();
      setup.commandLine = std::vector<std::string>{
          "/bin/sh", "-c",
          std::string("cat other.key > key-pipe & exec \"$0\" fingerprint") +
              (option ? " --key-file key-pipe" : ""),
          command_under_test::CommandPath()};
      const CommandRun run = Finish(Start({}, setup));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, CheckValueOf(kOtherKey) + "\n");
      EXPECT_EQ(run.err, "") << "a warning about a pipe's access";
    }
  }
  if (!windows) {
    // A pipe of the test's own, as /dev/fd/N: bash's <(cat key).
    CommandSetup setup;
    setup.commandLine = std::vector<std::string>{
        "/bin/bash", "-c", "exec \"$0\" verify --key-file <(cat other.key) expected",
        command_under_test::CommandPath()};
    const CommandRun run = Finish(Start({}, setup));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "expected: opens to " + std::to_string(kPlain.size()) + " bytes\n");
  }
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string message;
  } refusals[] = {
      {"the source on standard input too",
       {"seal", "--key-file", "-", "-", "out"},
       kOtherKey,
       2,
       "--key-file - reads the key from standard input, which cannot also be the source"},
      {"verify's path on standard input too",
       {"verify", "--key-file=-", "-"},
       kOtherKey,
       2,
       "--key-file - reads the key from standard input, which cannot also be the source"},
      {"no key",
       {"verify", "--key-file", "-", "expected"},
       "not a key\n",
       1,
       "the key on standard input does not hold a key"},
      {"nothing",
       {"verify", "--key-file", "-", "expected"},
       "",
       1,
       "the key on standard input does not hold a key"},
      {"4,097 bytes",
       {"verify", "--key-file", "-", "expected"},
       std::string(kOtherKey) + std::string(4097 - 32, '\n'),
       1,
       "the key on standard input is longer than 4,096 bytes"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    CommandSetup setup;
    setup.input = c.input;
    const CommandRun run = Finish(Start(c.args, setup));
    EXPECT_RUN(run, c.status, c.message);
    EXPECT_FALSE(fs::exists(Path("out")));
  }
  if (!windows) {
    // A terminal is no key file, as standard input (the key would show as
    // it is typed) or named. (Wine shows a pseudo-terminal as no console.)
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    CommandSetup setup;
    setup.inputPath = terminal.stream().path;
    EXPECT_RUN(Finish(Start({"fingerprint", "--key-file", "-"}, setup)), 1,
               "--key-file - will not read a key from a terminal");
    EXPECT_RUN(Command({"fingerprint", "--key-file", terminal.stream().path}), 1,
               "the key file " + terminal.stream().path + " " + refusal::kNotRegular);
  }
  // The longest key text that a key file may be comes through whole.
  CommandSetup setup;
  setup.input = std::string(kOtherKey) + std::string(4096 - 32, '\n');
  const CommandRun longest = Finish(Start({"verify", "-q", "--key-file", "-", "expected"}, setup));
  EXPECT_EQ(longest.status, 0) << longest.err;
}

// The command's own pipe is what the library reads: its environment names
// /dev/fd/N, never the key, and no copy of the key's text is left in the
// environment block.
TEST_F(CliKeyTest, AKeyFromStandardInputNeverEntersTheEnvironment) {
  SKIP_UNLESS_POSIX_COMMAND("the environment of a running command, through /proc");
  // The command is held writing its report to a pipe already full, once the
  // library has its key: the environment is read from /proc then.
  int ends[2];
  ASSERT_NO_FATAL_FAILURE(MakeFullPipe(ends));
  CommandSetup setup;
  setup.input = std::string(kOtherKey) + "\n";
  setup.err = {Stream::kPath, "/proc/self/fd/" + std::to_string(ends[1])};
  WriteBytes(Path("junk"), Bytes(48, 7));  // refused: a message to write
  const pid_t pid = Start({"verify", "--key-file", "-", "junk"}, setup);
  std::string environment;
  std::optional<bool> holdsKey;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end && !holdsKey;) {
    environment = Slurp("/proc/" + std::to_string(pid) + "/environ");
    const std::optional<bool> waiting = MemoryHolds(pid, refusal::kNotSealed);
    if (!waiting) break;
    if (*waiting) holdsKey = MemoryHolds(pid, "ENCRYPTION_KEY_FILE=" + std::string(kOtherKey));
    if (!holdsKey) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(ends[1]);
  char buffer[4096];
  while (read(ends[0], buffer, sizeof buffer) > 0) {
  }
  close(ends[0]);
  const CommandRun run = Finish(pid);
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(ShowsKey(environment, kOtherKey)) << "the key went into the environment";
  if (!holdsKey) GTEST_SKIP() << "the memory of another process cannot be read here";
  EXPECT_FALSE(*holdsKey);
}

}  // namespace
}  // namespace cli_testing

namespace cli_testing {
namespace {

TEST_F(CliTest, AKeyOnTheCommandLineIsRefusedAndNotShown) {
  // A key pasted where a path or a value goes: refused before anything, and
  // never echoed, wherever it stands. A file of such a name is a file.
  const std::string key = "00112233445566778899aabbccddeeff";
  const std::vector<std::vector<std::string>> cases = {
      {"seal", key, "out"},
      {"seal", "-j", key, "a", "b"},
      {"seal", "-j" + key, "a", "b"},
      {"seal", "-vj" + key, "a", "b"},
      {"seal", "--" + key, "a", "b"},
      {"help", key},
      {key},
      {"seal", "--out", "o", key},
      {"verify", key},
      {"open", "--out=" + key, "a"},
      {"keygen", key},
      {"keygen", "keys/" + key},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    const CommandRun run = Command(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ((run.out + run.err).find(key), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("looks like a key"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path(key)));
  }
  WriteBytes(Path(key), {'x'});
  EXPECT_EQ(Command({"seal", key, "sealed"}).status, 0);
}

// Only what is a key, as a whole or as the last name of a path, is taken
// for one: names that hold 32 digits among other characters are names, and
// refused, if at all, as any name is, shown; a key as a path's last name,
// or grouped as keys are printed, is refused unshown.
TEST_F(CliTest, OnlyAKeyIsTakenForAKey) {
  const std::string key = "00112233445566778899aabbccddeeff";
  WriteBytes(Path("small"), {1, 2, 3});
  const std::string report = "report-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.sealed";
  const std::string digest = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  for (const std::string& name : {report, digest, "v2-" + key, key + ".sealed"}) {
    SCOPED_TRACE(name);
    const CommandRun run = Command({"seal", "small", name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(Path(name)));
    EXPECT_RUN(Command({"verify", "missing-" + name}), 1, "missing-" + name);
  }
  const std::vector<std::vector<std::string>> refused = {
      {"seal", key, "out"},
      {"seal", "small", "keys/" + key},
      {"seal", "small", "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"},
      {"seal", "small", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
      {"verify", " " + key + "\n"},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(args.back());
    const CommandRun run = Command(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("looks like a key"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("00112233"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("0f1e2d3c"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace cli_testing
