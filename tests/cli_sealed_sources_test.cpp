// A source that is a sealed file under the key already: seal refuses it,
// whether named, found in a folder or read from standard input, unless
// --allow-sealed; and it refuses exactly what open would open, so that
// anything open refuses, a file sealed under another key among them, is
// sealed as any file.

#include "cli_fixture.h"

namespace cli_testing {
namespace {

std::string AlreadySealed(const std::string& shown) {
  return shown + ": " + refusal::kAlreadySealed;
}

class SealedSourcesTest : public CliTest {
 protected:
  // |plain| sealed under |key| into the file |name|.
  void SealInto(const Bytes& plain, const std::string& name, const std::string& key = kKey) {
    WriteBytes(Path("plain"), plain);
    fs::remove(Path(name));
    const CommandRun run = Command({"seal", "plain", name}, key);
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // Whether open takes the file |name| under the test key.
  bool Opens(const std::string& name) {
    fs::remove(Path("opened"));
    return Command({"verify", "-q", name}).status == 0;
  }

  // Seals |name| into "twice" (with |extra| options) and checks that the
  // result opens back to the source's bytes.
  CommandRun SealAgain(const std::string& name, const std::vector<std::string>& extra = {}) {
    fs::remove(Path("twice"));
    std::vector<std::string> args = {"seal"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {name, "twice"});
    return Command(args);
  }
};

// A sealed file of every shape of its last block (zero fill of 15 bytes to
// none, and the empty source) is refused, told as the command tells a
// refusal, and nothing is written; --allow-sealed seals it, and the result
// opens to the sealed file.
TEST_F(SealedSourcesTest, ASealedFileIsNotSealedAgain) {
  for (const size_t size : {0, 1, 14, 15, 16, 100, 1023, 10175}) {
    SCOPED_TRACE(size);
    const Bytes plain = RandomBytes(rng_, size);
    SealInto(plain, "sealed");
    const CommandRun refused = SealAgain("sealed");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "encryption: " + AlreadySealed("sealed") + "\n");
    EXPECT_FALSE(fs::exists(Path("twice")));

    const CommandRun allowed = SealAgain("sealed", {"--allow-sealed"});
    ASSERT_EQ(allowed.status, 0) << allowed.err;
    ASSERT_EQ(Command({"open", "twice", "once"}).status, 0);
    EXPECT_EQ(ReadBytes(Path("once")), ReadBytes(Path("sealed")));
    fs::remove(Path("once"));
  }
}

// What open refuses is sealed, and what it opens is refused, whatever the
// first block alone suggests: sizes 0 and 16, random bytes of sealed sizes,
// a file sealed under another key, a sealed file cut or grown by a block,
// its zero fill damaged (the first block still right), and damage in the
// middle that open does not notice.
TEST_F(SealedSourcesTest, RefusesExactlyWhatOpenOpens) {
  const auto sealedBytes = [&](size_t size, const std::string& key) {
    SealInto(RandomBytes(rng_, size), "model", key);
    return ReadBytes(Path("model"));
  };
  Bytes fillDamaged = sealedBytes(5, kKey);  // 6 stored bytes, 10 of fill
  fillDamaged.back() ^= 1;
  Bytes middleDamaged = sealedBytes(100, kKey);  // eight blocks
  middleDamaged[40] ^= 0x80;
  Bytes cut = sealedBytes(100, kKey);
  cut.resize(cut.size() - 16);
  Bytes grown = sealedBytes(100, kKey);
  grown.insert(grown.end(), 16, 0);
  const struct {
    const char* what;
    Bytes content;
    bool opens;
  } cases[] = {
      {"empty", {}, false},
      {"16 bytes", RandomBytes(rng_, 16), false},
      {"32 random bytes", RandomBytes(rng_, 32), false},
      {"1,024 random bytes", RandomBytes(rng_, 1024), false},
      {"sealed under another key", sealedBytes(50, kOtherKey), false},
      {"a block cut off", cut, false},
      {"a block of zeros more", grown, false},
      {"its zero fill damaged", fillDamaged, false},
      {"damaged in the middle", middleDamaged, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path("source"), c.content);
    ASSERT_EQ(Opens("source"), c.opens);
    const CommandRun run = SealAgain("source");
    if (c.opens) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "encryption: " + AlreadySealed("source") + "\n");
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Command({"open", "twice", "back"}).status, 0);
    EXPECT_EQ(ReadBytes(Path("back")), c.content);
    fs::remove(Path("back"));
  }
}

// In a folder run each sealed file is refused and counted, the others
// sealed, among them the files sealed under another key; with
// --allow-sealed every file is sealed.
TEST_F(SealedSourcesTest, AFolderRunRefusesEachSealedFile) {
  WriteBytes(Path("src/plain-a"), RandomBytes(rng_, 1024));
  WriteBytes(Path("src/plain-b"), RandomBytes(rng_, 48));
  SealInto(RandomBytes(rng_, 1024), "src/mine-a");
  SealInto(RandomBytes(rng_, 3), "src/mine-b");
  SealInto(RandomBytes(rng_, 1024), "src/other", kOtherKey);
  fs::remove(Path("plain"));

  const CommandRun run = Command({"seal", "-j", "3", "--out", "out", "src"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("encryption: refused " + AlreadySealed("src/mine-a") + "\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("encryption: refused " + AlreadySealed("src/mine-b") + "\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("sealed 3 files"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("refused 2\n"), std::string::npos) << run.err;
  EXPECT_EQ(Everything("out/src"), (std::set<std::string>{"other", "plain-a", "plain-b"}));

  const CommandRun allowed = Command({"seal", "--allow-sealed", "--out", "all", "src"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(Everything("all/src").size(), 5u);
}

// Standard input is checked as a file is: refused with nothing written to
// standard output, or sealed with --allow-sealed.
TEST_F(SealedSourcesTest, StandardInputIsCheckedToo) {
  SealInto(RandomBytes(rng_, 200), "sealed");
  const std::string sealed = Slurp(Path("sealed"));
  CommandSetup setup;
  setup.input = sealed;
  const CommandRun refused = Finish(Start({"seal", "-", "-"}, setup));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "encryption: " + AlreadySealed("standard input") + "\n");
  EXPECT_EQ(refused.out, "");

  const CommandRun allowed = Finish(Start({"seal", "--allow-sealed", "-", "twice"}, setup));
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  ASSERT_EQ(Command({"open", "twice", "once"}).status, 0);
  EXPECT_EQ(Slurp(Path("once")), sealed);
}

// --allow-sealed is seal's alone.
TEST_F(SealedSourcesTest, AllowSealedIsSealsOption) {
  SealInto({1, 2, 3}, "sealed");
  for (const char* command : {"open", "verify"}) {
    SCOPED_TRACE(command);
    const CommandRun run =
        Command(std::string(command) == "open"
                    ? std::vector<std::string>{"open", "--allow-sealed", "sealed", "x"}
                    : std::vector<std::string>{"verify", "--allow-sealed", "sealed"});
    EXPECT_RUN(run, 2, "unknown option --allow-sealed");
  }
}

}  // namespace
}  // namespace cli_testing
