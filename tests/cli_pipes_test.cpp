// The `encryption` command in pipelines: "-" and the pipes and devices named
// as the two ends of seal and open, read and written as streams, with the
// bytes that the library's file exports write for the same content.

#include "cli_fixture.h"

namespace {

using namespace cli_testing;

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Whether two byte strings are the same; when not, their sizes and where
// they part, not the whole of them.
::testing::AssertionResult Same(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes where " << expected.size()
                                       << " were expected, parting at byte " << at;
}

// What the file exports write for |content|, sealed and opened again.
class PipesTest : public CliTest {
 protected:
  std::string LibrarySealed(const Bytes& content) {
    WriteBytes(Path("library-plain"), content);
    EXPECT_EQ(PEncryptFile(Path("library-plain").u16string().c_str(),
                           Path("library-sealed").u16string().c_str()),
              1);
    return Slurp(Path("library-sealed"));
  }
  std::string LibraryOpened(const std::string& sealed) {
    WriteBytes(Path("library-sealed"), Bytes(sealed.begin(), sealed.end()));
    EXPECT_EQ(PDecryptFile(Path("library-sealed").u16string().c_str(),
                           Path("library-opened").u16string().c_str()),
              1);
    return Slurp(Path("library-opened"));
  }

  CommandRun Piped(const std::vector<std::string>& args, const std::string& input) {
    CommandSetup setup;
    setup.input = input;
    setup.out = {Stream::kPipe, {}};
    return Finish(Start(args, setup));
  }
};

// Standard input to standard output and back, at the sizes where the
// padding changes and at the limit: the bytes of PEncryptFile and
// PDecryptFile, every way of naming the two ends.
TEST_F(PipesTest, BothWaysGiveTheFileExportsBytes) {
  for (const size_t size : std::initializer_list<size_t>{0, 1, 15, 16, 17, 1000, kLargestSource}) {
    SCOPED_TRACE(size);
    const Bytes content = RandomBytes(rng_, size);
    const std::string sealed = LibrarySealed(content);
    ASSERT_EQ(sealed.size(), SealedSize(size));

    const CommandRun seal = Piped({"seal", "-", "-"}, Text(content));
    EXPECT_EQ(seal.status, 0) << seal.err;
    EXPECT_EQ(seal.err, "");
    EXPECT_TRUE(Same(seal.out, sealed));

    const CommandRun open = Piped({"open", "-", "-"}, seal.out);
    EXPECT_EQ(open.status, 0) << open.err;
    EXPECT_TRUE(Same(open.out, LibraryOpened(sealed)));
    EXPECT_TRUE(Same(open.out, Text(content)));
  }
}

// One end a stream, the other a file; named pipes and devices as streams.
TEST_F(PipesTest, EveryKindOfEnd) {
  const Bytes content = RandomBytes(rng_, 3000);
  const std::string sealed = LibrarySealed(content);
  WriteBytes(Path("plain"), content);
  WriteBytes(Path("sealed"), Bytes(sealed.begin(), sealed.end()));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);

  const struct {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> input;  // on standard input
    bool fifoIn, fifoOut;  // the test writes |input| into "fifo", or reads "fifo" into |out|
    std::string out;       // on standard output, or from the fifo
    const char* file;      // the file written, nullptr: none
    std::string holds;     // what it holds
  } cases[] = {
      {"seal - file", {"seal", "-", "out"}, Text(content), false, false, "", "out", sealed},
      {"seal file -", {"seal", "plain", "-"}, std::nullopt, false, false, sealed, nullptr, ""},
      {"open - file", {"open", "-", "out"}, sealed, false, false, "", "out", Text(content)},
      {"open file -",
       {"open", "sealed", "-"},
       std::nullopt,
       false,
       false,
       Text(content),
       nullptr,
       ""},
      {"seal /dev/stdin /dev/stdout",
       {"seal", "/dev/stdin", "/dev/stdout"},
       Text(content),
       false,
       false,
       sealed,
       nullptr,
       ""},
      {"seal from a named pipe",
       {"seal", "fifo", "out"},
       Text(content),
       true,
       false,
       "",
       "out",
       sealed},
      {"open into a named pipe",
       {"open", "sealed", "fifo"},
       std::nullopt,
       false,
       true,
       Text(content),
       nullptr,
       ""},
      {"seal to /dev/null",
       {"seal", "plain", "/dev/null"},
       std::nullopt,
       false,
       false,
       "",
       nullptr,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Named pipes and /dev/ are a POSIX system's; the Windows command has
    // the standard streams, named "-", alone.
    const bool posixOnly = c.fifoIn || c.fifoOut || c.args.back().rfind("/dev/", 0) == 0;
    if (posixOnly && command_under_test::WindowsCommand()) continue;
    fs::remove(Path("out"));
    CommandSetup setup;
    if (c.input && !c.fifoIn) setup.input = *c.input;
    setup.out = {Stream::kPipe, {}};
    const pid_t pid = Start(c.args, setup);
    // The other end of the named pipe: opening it waits for the command.
    std::string fromFifo;
    if (c.fifoIn) {
      std::ofstream(Path("fifo"), std::ios::binary) << *c.input;
    } else if (c.fifoOut) {
      fromFifo = Slurp(Path("fifo"));
    }
    const CommandRun run = Finish(pid);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(Same(c.fifoOut ? fromFifo : run.out, c.out));
    if (c.file != nullptr) {
      EXPECT_TRUE(Same(Slurp(Path(c.file)), c.holds));
    } else {
      EXPECT_FALSE(fs::exists(Path("out")));
    }
  }
}

// A file sealed from standard input goes through the file writer as any
// other: an existing one is kept without --force and replaced with it, a
// link there followed to its target, and --skip-existing leaves it alone
// without reading the input.
TEST_F(PipesTest, FileDestinationsOfAStreamKeepTheirRules) {
  SKIP_UNDER_WINE(
      "Wine shows a link to a file as the file it names, and a dangling one as nothing");
  const Bytes content = RandomBytes(rng_, 100);
  const std::string sealed = LibrarySealed(content);
  WriteBytes(Path("old"), {'o', 'l', 'd'});
  WriteBytes(Path("targets/t"), {'o', 'l', 'd'});
  fs::create_symlink("targets/t", Path("link"));

  EXPECT_RUN(Piped({"seal", "-", "old"}, Text(content)), 1,
             std::string("old: ") + refusal::kExists);
  EXPECT_EQ(Slurp(Path("old")), "old");
  const CommandRun skipped = Piped({"seal", "--skip-existing", "-", "old"}, Text(content));
  EXPECT_RUN(skipped, 0, "skipped old: already exists");
  EXPECT_EQ(Slurp(Path("old")), "old");
  EXPECT_EQ(Piped({"seal", "-f", "-", "old"}, Text(content)).status, 0);
  EXPECT_TRUE(Same(Slurp(Path("old")), sealed));

  EXPECT_EQ(Piped({"seal", "--force", "-", "link"}, Text(content)).status, 0);
  EXPECT_TRUE(fs::is_symlink(Path("link")));
  EXPECT_TRUE(Same(Slurp(Path("targets/t")), sealed));
  EXPECT_RUN(Piped({"seal", "-", "no-folder/out"}, Text(content)), 1,
             std::string("no-folder/out: ") + refusal::kFolderMissing);
  fs::create_directory(Path("folder"));
  EXPECT_RUN(Piped({"seal", "-", "folder"}, Text(content)), 1,
             std::string("folder: ") + refusal::kIsFolder);

  // Standard output is a stream, never skipped.
  const CommandRun toStream = Piped({"seal", "--skip-existing", "-", "-"}, Text(content));
  EXPECT_EQ(toStream.status, 0) << toStream.err;
  EXPECT_TRUE(Same(toStream.out, sealed));
}

// Sealed bytes never go to a terminal, named or as standard output: the
// command refuses before it reads anything, and writes nothing. Opened
// bytes may.
TEST_F(PipesTest, RefusesToWriteSealedBytesToATerminal) {
  SKIP_UNLESS_POSIX_COMMAND("terminals through a pseudo-terminal");
  Terminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal here: " << strerror(errno);
  const Bytes content = RandomBytes(rng_, 100);
  WriteBytes(Path("plain"), content);
  const std::string sealed = LibrarySealed(content);
  WriteBytes(Path("sealed"), Bytes(sealed.begin(), sealed.end()));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"seal", "plain", "-"}, {"seal", "-", "-"}}) {
    SCOPED_TRACE(args[1]);
    CommandSetup setup;
    setup.out = terminal.stream();
    setup.input = Text(content);
    const CommandRun run = Finish(Start(args, setup));
    EXPECT_RUN(run, 1, "encryption: standard output is a terminal: sealed bytes are not written");
    EXPECT_NE(run.err.find("redirect"), std::string::npos) << run.err;
    EXPECT_EQ(terminal.Read(), "");
  }
  const CommandRun named = Command({"seal", "plain", terminal.stream().path});
  EXPECT_RUN(named, 1, terminal.stream().path + " is a terminal");
  EXPECT_EQ(terminal.Read(), "");

  CommandSetup setup;
  setup.out = terminal.stream();
  const CommandRun open = Finish(Start({"open", "sealed", "-"}, setup));
  EXPECT_EQ(open.status, 0) << open.err;
  EXPECT_TRUE(Same(terminal.Read(), Text(content)));
}

// A stream past the limit is refused in the words used for a file, having
// read no more than one byte past the limit; nothing is written, to a file
// or to a stream.
TEST_F(PipesTest, TooLargeFromAPipe) {
  const struct {
    const char* action;
    size_t limit;
    const char* words;
  } cases[] = {
      {"seal", kLargestSource, refusal::kTooLargeToSeal},
      {"open", kLargestSealed, refusal::kTooLargeToOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // From a file the size is known; from a pipe only that it is over.
    WriteBytes(Path("big"), RandomBytes(rng_, c.limit + 1));
    const CommandRun file = Command({c.action, "big", "out"});
    EXPECT_RUN(file, 1, std::string("big: ") + c.words + WithCommas(c.limit + 1) + " bytes; ");
    const std::string because = file.err.substr(file.err.find("; "));

    for (const size_t size : {c.limit + 1, size_t{1} << 20}) {
      SCOPED_TRACE(size);
      const std::string input = Text(RandomBytes(rng_, size));
      for (const char* destination : {"out", "-"}) {
        SCOPED_TRACE(destination);
        CommandSetup setup;
        setup.input = input;
        setup.out = {Stream::kPipe, {}};
        const pid_t pid = Start({c.action, "-", destination}, setup);
        const CommandRun run = Finish(pid);
        EXPECT_RUN(run, 1,
                   std::string("encryption: standard input: ") + c.words + "more than " +
                       WithCommas(c.limit) + " bytes" + because);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(Path("out")));
        if (size > (1u << 17)) {
          // It stopped reading: the pipe took no more than the command read
          // and what the pipe itself holds.
          EXPECT_LT(inputTaken_[pid], size);
        }
      }
    }
  }
  // At the limit, both ways.
  const std::string largest = Text(RandomBytes(rng_, kLargestSource));
  const CommandRun seal = Piped({"seal", "-", "-"}, largest);
  ASSERT_EQ(seal.status, 0) << seal.err;
  ASSERT_EQ(seal.out.size(), kLargestSealed);
  EXPECT_TRUE(Same(Piped({"open", "-", "-"}, seal.out).out, largest));
}

// What is refused from a stream writes nothing at all to a stream.
TEST_F(PipesTest, RefusedInputWritesNothing) {
  const std::string junk = Text(RandomBytes(rng_, 64));
  const CommandRun open = Piped({"open", "-", "-"}, junk);
  EXPECT_RUN(open, 1, std::string("encryption: standard input: ") + refusal::kNotSealed);
  EXPECT_EQ(open.out, "");
  EXPECT_RUN(Piped({"open", "missing", "-"}, ""), 1,
             std::string("missing: ") + refusal::kNoSuchFile);
  fs::create_directory(Path("folder"));
  EXPECT_RUN(Piped({"seal", "folder", "-"}, ""), 1,
             std::string("folder: ") + refusal::FolderAsSource("seal"));
}

TEST_F(PipesTest, VerifyStandardInput) {
  const Bytes content = RandomBytes(rng_, 1);
  const std::string sealed = LibrarySealed(content);
  const CommandRun good = Piped({"verify", "-"}, sealed);
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "standard input: opens to 1 byte\n");
  EXPECT_EQ(Piped({"verify", "-q", "-"}, sealed).out, "");
  EXPECT_RUN(Piped({"verify", "-"}, "junk"), 1,
             std::string("standard input: ") + refusal::kNotSealed);
}

// keygen - writes the key to standard output, and tells only its check
// value, on standard error, which the library makes from the key handed
// over to it.
TEST_F(PipesTest, KeygenToStandardOutput) {
  CommandSetup setup;
  setup.key = std::nullopt;
  setup.out = {Stream::kPipe, {}};
  const CommandRun run = Finish(Start({"keygen", "-"}, setup));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.size(), 33u);
  EXPECT_EQ(run.out.find_first_not_of("0123456789abcdef"), 32u);
  EXPECT_EQ(run.err, "encryption: the new key's check value is " +
                         CheckValueOf(run.out.substr(0, 32)) + "\n");
  EXPECT_FALSE(fs::exists(Path("-")));
}

}  // namespace
