// The `encryption` command, run as its users run it, one file at a time: its
// help and usage, keygen, the key's messages, the bytes it writes, what it
// refuses, and what it shows and how a lost report fails.

#include "cli_fixture.h"

namespace {

using namespace cli_testing;

TEST_F(CliTest, HelpVersionAndUsage) {
  const CommandRun version = Command({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "encryption " ENCRYPTION_VERSION "\n");
  for (const char* command : {"seal", "open", "verify", "keygen"}) {
    const CommandRun help = Command({command, "--help"}, std::nullopt);
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find(std::string("usage: encryption ") + command), std::string::npos);
    EXPECT_NE(help.out.find("example:"), std::string::npos) << command;
    if (std::string(command) != "keygen") {
      EXPECT_NE(help.out.find("--follow-links"), std::string::npos) << command;
    }
  }
  EXPECT_NE(Command({"--help"}).out.find("ENCRYPTION_KEY_FILE"), std::string::npos);

  const struct {
    std::vector<std::string> args;
    const char* message;
  } usage[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"seal", "only-one"}, "takes SOURCE and DESTINATION"},
      {{"open", "a", "b", "c"}, "takes SOURCE and DESTINATION"},
      {{"seal", "--out"}, "--out needs a folder"},
      {{"seal", "--out=", "a"}, "--out needs a folder"},
      {{"seal", "--out", "dir"}, "no paths"},
      {{"seal", "--fast", "a", "b"}, "unknown option --fast"},
      {{"verify", "--force", "a"}, "unknown option --force"},
      {{"keygen", "--follow-links", "k"}, "unknown option --follow-links"},
      {{"verify"}, "one or more paths"},
      {{"keygen"}, "one FILE"},
  };
  for (const auto& u : usage) EXPECT_RUN(Command(u.args), 2, u.message);
}

TEST_F(CliTest, KeygenMakesAPrivateKeyOnce) {
  ASSERT_EQ(Command({"keygen", "a.key"}, std::nullopt).status, 0);
  ASSERT_EQ(Command({"keygen", "b.key"}, std::nullopt).status, 0);
  const std::string a = Slurp(Path("a.key")), b = Slurp(Path("b.key"));
  EXPECT_EQ(a.size(), 33u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), 32u);
  EXPECT_EQ(a.back(), '\n');
  EXPECT_NE(a, b);
  if (!command_under_test::WindowsCommand()) {  // its access list: cli_windows_test.cpp
    struct stat status;
    ASSERT_EQ(stat(Path("a.key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  EXPECT_RUN(Command({"keygen", "a.key"}, std::nullopt), 1, "already exists");
  EXPECT_EQ(Slurp(Path("a.key")), a);

  // The key file it makes is one the library takes.
  WriteBytes(Path("plain"), {1, 2, 3});
  EXPECT_EQ(Command({"seal", "plain", "sealed"}, std::nullopt, Path("a.key").string()).status, 0);
}

// What the command writes is what the library's callers read: this process's
// library, under the same key, opens it.
TEST_F(CliTest, SealAndOpenOneFile) {
  const Bytes content = RandomBytes(rng_, 4321);
  WriteBytes(Path("plain"), content);
  ASSERT_EQ(Command({"seal", "plain", "sealed"}).status, 0);
  EXPECT_EQ(fs::file_size(Path("sealed")), 4352u);
  const std::u16string from = std::u16string(u"") + Path("sealed").u16string();
  const std::u16string to = Path("by-library").u16string();
  ASSERT_EQ(PDecryptFile(from.c_str(), to.c_str()), 1);
  EXPECT_EQ(ReadBytes(Path("by-library")), content);

  ASSERT_EQ(Command({"open", "sealed", "opened"}).status, 0);
  EXPECT_EQ(ReadBytes(Path("opened")), content);

  const CommandRun verify = Command({"verify", "sealed"});
  EXPECT_EQ(verify.status, 0);
  EXPECT_EQ(verify.out, "sealed: opens to 4,321 bytes\n");

  EXPECT_RUN(Command({"open", "sealed", "opened"}), 1, std::string(refusal::kExists));
  WriteBytes(Path("opened"), {9});
  EXPECT_EQ(Command({"open", "--force", "sealed", "opened"}).status, 0);
  EXPECT_EQ(ReadBytes(Path("opened")), content);
}

TEST_F(CliTest, TellsWhatIsWrongWithTheKey) {
  WriteBytes(Path("plain"), {1, 2, 3});
  WriteBytes(Path("bad.key"), Bytes(20, 'z'));
  const std::string typo = std::string(kKey).substr(0, 31) + "g";
  const struct {
    std::optional<std::string> key, file;
    const char* problem;
  } cases[] = {
      {std::nullopt, std::nullopt, "no key is set"},
      {kKey, Path("bad.key").string(), "both ENCRYPTION_KEY and ENCRYPTION_KEY_FILE are set"},
      {typo, std::nullopt, "ENCRYPTION_KEY is not 32 hexadecimal digits"},
      {std::nullopt, Path("missing.key").string(), "cannot read the key file"},
      {std::nullopt, Path("bad.key").string(), "does not hold a key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const CommandRun run = Command({"seal", "plain", "sealed"}, c.key, c.file);
    EXPECT_RUN(run, 1, c.problem);
    EXPECT_NE(run.err.find("32 hexadecimal digits"), std::string::npos);
    EXPECT_NE(run.err.find("ENCRYPTION_KEY_FILE"), std::string::npos);
    EXPECT_EQ(run.err.find(typo.substr(0, 8)), std::string::npos) << "the key was shown";
    EXPECT_FALSE(fs::exists(Path("sealed")));
  }
}

// A key put in ENCRYPTION_KEY_FILE by mistake, for a path, is never shown
// back, in any of the forms it may take; nor is a file name that holds one.
TEST_F(CliTest, KeyInTheKeyFileVariableIsNotShown) {
  WriteBytes(Path("plain"), {1, 2, 3});
  std::string upper = kKey, grouped;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  for (size_t i = 0; i < upper.size(); i += 8) {
    if (i > 0) grouped += ' ';
    grouped.append(upper, i, 8);
  }
  WriteBytes(Path("keys/" + upper), Bytes(20, 'z'));  // a file of that name, holding no key
  const struct {
    std::string value;
    const char* problem;
  } cases[] = {
      {kKey, "holds what looks like a key, not a path"},
      {std::string(" ") + kKey + "\n", "holds what looks like a key, not a path"},
      {upper, "holds what looks like a key, not a path"},
      {grouped, "holds what looks like a key, not a path"},
      {Path("no-such-folder/" + upper).string(), "holds what looks like a key, not a path"},
      {Path("keys/" + upper).string(), "does not hold a key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const CommandRun run = Command({"verify", "plain"}, std::nullopt, c.value);
    EXPECT_RUN(run, 1, c.problem);
    // No eight digits of it in a row, in either case.
    std::string lower = run.err;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    bool shown = false;
    for (size_t at = 0; at + 8 <= sizeof kKey - 1; ++at) {
      shown = shown || lower.find(std::string(kKey).substr(at, 8)) != std::string::npos;
    }
    EXPECT_FALSE(shown) << "the key was shown: " << run.err;
  }
}

TEST_F(CliTest, RefusesWhatItCannotDo) {
  WriteBytes(Path("plain"), RandomBytes(rng_, 100));
  WriteBytes(Path("large"), RandomBytes(rng_, kLargestSource + 1));
  WriteBytes(Path("largest"), RandomBytes(rng_, kLargestSource));
  WriteBytes(Path("huge"), RandomBytes(rng_, kLargestLoaded + 1));
  ASSERT_EQ(Command({"seal", "largest", "largest.sealed"}).status, 0);
  ASSERT_EQ(Command({"seal", "plain", "sealed"}).status, 0);
  ASSERT_EQ(Command({"seal", "plain", "other-key.sealed"}, kOtherKey).status, 0);
  Bytes sealed = ReadBytes(Path("sealed"));
  Bytes longer = sealed;
  longer.insert(longer.end(), sealed.end() - 16, sealed.end());  // one block too many
  WriteBytes(Path("longer.sealed"), longer);
  Bytes damagedHead = sealed, damagedTail = sealed;
  damagedHead[3] ^= 0x40;
  damagedTail.back() ^= 0x01;  // the last block holds zero fill
  WriteBytes(Path("head.sealed"), damagedHead);
  WriteBytes(Path("tail.sealed"), damagedTail);
  fs::create_directory(Path("folder"));

  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"seal", "missing", "out"}, std::string("missing: ") + refusal::kNoSuchFile},
      {{"seal", "folder", "out"}, std::string("folder: ") + refusal::kIsFolder},
      {{"seal", "large", "out"},
       std::string("large: ") + refusal::kTooLargeToSeal + WithCommas(kLargestSource + 1) +
           " bytes"},
      {{"seal", "plain", "no-folder/out"},
       std::string("no-folder/out: ") + refusal::kFolderMissing},
      {{"seal", "plain", "folder"}, std::string("folder: ") + refusal::kIsFolder},
      {{"open", "plain", "out"}, std::string("plain: ") + refusal::kNotSealed},
      {{"open", "other-key.sealed", "out"}, std::string(refusal::kNotSealed)},
      {{"open", "longer.sealed", "out"}, std::string(refusal::kNotSealed)},
      {{"open", "head.sealed", "out"}, std::string(refusal::kNotSealed)},
      {{"open", "tail.sealed", "out"}, std::string(refusal::kNotSealed)},
      {{"open", "huge", "out"},
       std::string("huge: ") + refusal::kTooLargeToOpen + WithCommas(kLargestLoaded + 1) +
           " bytes"},
      {{"verify", "tail.sealed"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CommandRun run = Command(c.args);
    EXPECT_RUN(run, 1, c.message);
    EXPECT_FALSE(fs::exists(Path("out"))) << "written though refused";
  }
  EXPECT_RUN(Command({"verify", "tail.sealed"}), 1,
             std::string("tail.sealed: ") + refusal::kNotSealed);
  // The largest source that goes both ways does.
  EXPECT_EQ(Command({"open", "largest.sealed", "out"}).status, 0);
  EXPECT_EQ(ReadBytes(Path("out")), ReadBytes(Path("largest")));
}

// What the command writes is byte for byte what the library's file exports
// write for the same sources, one file at a time and a folder at once.
TEST_F(CliTest, WritesWhatTheFileExportsWrite) {
  const auto u16 = [](const fs::path& path) { return path.u16string(); };
  const size_t sizes[] = {0, 1, 15, 16, 17, 1000, kLargestSource};
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string n = std::to_string(size);
    WriteBytes(Path("plain/" + n), RandomBytes(rng_, size));
    ASSERT_EQ(PEncryptFile(u16(Path("plain/" + n)).c_str(), u16(Path("library-" + n)).c_str()), 1);
    ASSERT_EQ(Command({"seal", "plain/" + n, "command-" + n}).status, 0);
    EXPECT_EQ(fs::file_size(Path("command-" + n)), SealedSize(size));
    EXPECT_EQ(Hex(ReadBytes(Path("command-" + n))), Hex(ReadBytes(Path("library-" + n))));

    ASSERT_EQ(PDecryptFile(u16(Path("library-" + n)).c_str(), u16(Path("opened-" + n)).c_str()), 1);
    ASSERT_EQ(Command({"open", "library-" + n, "command-opened-" + n}).status, 0);
    EXPECT_EQ(Hex(ReadBytes(Path("command-opened-" + n))), Hex(ReadBytes(Path("opened-" + n))));
    EXPECT_EQ(ReadBytes(Path("command-opened-" + n)), ReadBytes(Path("plain/" + n)));
  }
  ASSERT_EQ(Command({"seal", "--out", "sealed", "plain"}).status, 0);
  ASSERT_EQ(Command({"open", "--out", "opened", "sealed/plain"}).status, 0);
  for (const size_t size : sizes) {
    const std::string n = std::to_string(size);
    EXPECT_EQ(ReadBytes(Path("sealed/plain/" + n)), ReadBytes(Path("library-" + n))) << size;
    EXPECT_EQ(ReadBytes(Path("opened/plain/" + n)), ReadBytes(Path("opened-" + n))) << size;
  }
}

// A destination named on the command line is the user's own path: with
// --force a link there is followed and its target replaced, the link kept;
// without, nothing of that name is touched.
TEST_F(CliTest, DestinationLinkNamedOnTheCommandLine) {
  SKIP_UNDER_WINE(
      "Wine shows a link to a file as the file it names, and a dangling one as nothing");
  const Bytes plain = RandomBytes(rng_, 40);
  WriteBytes(Path("plain"), plain);
  WriteBytes(Path("targets/old"), {1, 2, 3});
  fs::create_symlink("targets/old", Path("to-old"));
  fs::create_symlink("to-old", Path("to-to-old"));
  fs::create_symlink("targets/new", Path("to-new"));
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));

  EXPECT_RUN(Command({"seal", "plain", "to-old"}), 1, std::string("to-old: ") + refusal::kExists);
  EXPECT_RUN(Command({"seal", "plain", "to-new"}), 1, std::string("to-new: ") + refusal::kExists);
  EXPECT_EQ(ReadBytes(Path("targets/old")), Bytes({1, 2, 3}));
  EXPECT_FALSE(fs::exists(Path("targets/new")));

  ASSERT_EQ(Command({"seal", "--force", "plain", "to-to-old"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(Path("to-to-old")));
  EXPECT_TRUE(fs::is_symlink(Path("to-old")));
  EXPECT_EQ(fs::file_size(Path("targets/old")), SealedSize(40));
  ASSERT_EQ(Command({"seal", "--force", "plain", "to-new"}).status, 0);
  EXPECT_EQ(fs::file_size(Path("targets/new")), SealedSize(40));
  EXPECT_RUN(Command({"seal", "--force", "plain", "loop-a"}), 1,
             std::string("loop-a: ") + refusal::kLinkChainTooLong);
}

// No name reaches the terminal raw: a name that would forge a line of the
// report, or that holds what a terminal acts on, is shown escaped, on
// standard output and on standard error alike.
TEST_F(CliTest, NamesAreShownEscaped) {
  SKIP_UNLESS_POSIX_COMMAND(
      "file names holding control characters, backslashes and bytes that are not UTF-8");
  const struct {
    std::string name, shown;
  } names[] = {
      {"a.sealed: opens to 1,000 bytes\nb.sealed", "a.sealed: opens to 1,000 bytes\\nb.sealed"},
      {"\033]0;new title\007", "\\033]0;new title\\a"},
      {"\033[2J\rcleared", "\\033[2J\\rcleared"},
      {"tab\there", "tab\\there"},
      {"back\\slash", "back\\\\slash"},
      {"not-utf8-\xff\xc3", "not-utf8-\\377\\303"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},  // UTF-8 text as it is
      {"c1-\xc2\x9b"
       "31m",
       "c1-\\302\\23331m"},
      {"turned-\xe2\x80\xae"
       "txt.exe",
       "turned-\\342\\200\\256txt.exe"},
      // Every bidirectional control: the marks, the embeddings and
      // overrides at both ends, the isolates at both ends.
      {"lrm-\xe2\x80\x8e", "lrm-\\342\\200\\216"},
      {"rlm-\xe2\x80\x8f", "rlm-\\342\\200\\217"},
      {"alm-\xd8\x9c", "alm-\\330\\234"},
      {"lre-\xe2\x80\xaa", "lre-\\342\\200\\252"},
      {"lri-\xe2\x81\xa6", "lri-\\342\\201\\246"},
      {"pdi-\xe2\x81\xa9", "pdi-\\342\\201\\251"},
      // Next to them, characters that are shown as they are.
      {"zwj-\xe2\x80\x8d", "zwj-\xe2\x80\x8d"},
      {"arabic-\xd8\x9b", "arabic-\xd8\x9b"},
  };
  WriteBytes(Path("plain"), {1, 2});
  fs::create_directories(Path("good"));
  for (const auto& n : names) {
    ASSERT_EQ(Command({"seal", "plain", "good/" + n.name}).status, 0) << n.shown;
    WriteBytes(Path("bad/" + n.name), {3});
  }
  const CommandRun good = Command({"verify", "good"});
  const CommandRun bad = Command({"verify", "bad"});
  const CommandRun open = Command({"open", "--out", "out", "bad"});
  for (const auto& n : names) {
    EXPECT_NE(("\n" + good.out).find("\ngood/" + n.shown + ": opens to 2 bytes\n"),
              std::string::npos)
        << n.shown << "\n"
        << good.out;
    EXPECT_NE(bad.err.find("encryption: bad/" + n.shown + ": not a sealed file"), std::string::npos)
        << n.shown;
    EXPECT_NE(open.err.find("encryption: refused bad/" + n.shown + ": not a sealed file"),
              std::string::npos)
        << n.shown;
  }
  // One line for each name, and the summary; where none opened, the line
  // that points at the key.
  const std::pair<const std::string*, size_t> streams[] = {{&good.out, std::size(names) + 1},
                                                           {&bad.err, std::size(names) + 1},
                                                           {&open.err, std::size(names) + 2}};
  for (const auto& [text, lines] : streams) {
    EXPECT_EQ(static_cast<size_t>(std::count(text->begin(), text->end(), '\n')), lines) << *text;
    for (const char c : *text) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f)) << "a raw control byte";
    }
  }
}

// A report that does not reach standard output or standard error is a
// failure, told where it can be.
TEST_F(CliTest, LostReportIsAFailure) {
  WriteBytes(Path("plain"), {1, 2, 3});
  fs::create_directories(Path("sealed"));
  ASSERT_EQ(Command({"seal", "plain", "sealed/one"}).status, 0);
  ASSERT_EQ(Command({"seal", "plain", "sealed/two"}).status, 0);
  const Stream full{Stream::kPath, "/dev/full"}, closed{Stream::kClosed, {}};
  // Every case names both its streams: GCC 12 at -O3 warns of members left
  // uninitialised when a case gives one as {}.
  const Stream noReader{Stream::kBrokenPipe, {}}, captured{Stream::kCaptured, {}};
  const struct {
    std::vector<std::string> args;
    Stream out, err;
    int status;
    const char* message;  // on standard error; nullptr when it is not read
  } cases[] = {
      {{"verify", "sealed"}, full, captured, 1, "cannot write the report: No space left on device"},
      {{"--help"}, full, captured, 1, "cannot write the report: No space left on device"},
      {{"seal", "--help"}, full, captured, 1, "cannot write the report: No space left on device"},
      {{"verify", "sealed"}, closed, captured, 1, "cannot write the report: Bad file descriptor"},
      {{"--version"}, closed, captured, 1, "cannot write the report: Bad file descriptor"},
      {{"--version"}, noReader, captured, 1, "cannot write the report: Broken pipe"},
      {{"verify", "sealed"}, noReader, captured, 1, "cannot write the report: Broken pipe"},
      {{"seal", "--out", "out", "plain"}, captured, full, 1, nullptr},
      {{"seal", "--out", "out2", "plain"}, captured, closed, 1, nullptr},
      // A refusal told to no reader, and the run goes on past it.
      {{"seal", "--out", "out3", "missing", "plain"}, captured, noReader, 1, nullptr},
      // Nothing was to be written where the stream is closed.
      {{"seal", "plain", "quiet"}, closed, captured, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    CommandSetup setup;
    setup.out = c.out;
    setup.err = c.err;
    const CommandRun run = Finish(Start(c.args, setup));
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.message != nullptr) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
  }
  // The closed standard output took none of the files' numbers.
  EXPECT_EQ(fs::file_size(Path("quiet")), SealedSize(3));
  EXPECT_EQ(fs::file_size(Path("out2/plain")), SealedSize(3));
  EXPECT_EQ(fs::file_size(Path("out3/plain")), SealedSize(3));
}

}  // namespace
