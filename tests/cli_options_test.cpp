// The `encryption` command's front, run as its users run it: the help that
// comes from its one table of commands, the options and their mistakes, the
// words of its messages and summaries, and the progress line.

#include "cli_fixture.h"

namespace {

using namespace cli_testing;

// The lines of |text| from the one that is |heading| to the first empty one.
std::vector<std::string> Section(const std::string& text, const std::string& heading) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (inside && line.empty()) break;
    if (inside) lines.push_back(line);
    inside = inside || line == heading;
  }
  return lines;
}

// The usage lines of a help text, each from "encryption" on.
std::vector<std::string> UsageLines(const std::string& help) {
  std::vector<std::string> lines;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    for (const char* lead : {"usage: encryption ", "       encryption "}) {
      if (line.rfind(lead, 0) == 0) lines.push_back(line.substr(line.find("encryption")));
    }
  }
  return lines;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every command's help, reached its three ways, agrees with the overall
// help: the same usage lines, which are the overall usage's.
TEST_F(CliTest, HelpComesFromOneTable) {
  const CommandRun overall = Command({"--help"});
  ASSERT_EQ(overall.status, 0);
  EXPECT_EQ(Command({"-h"}).out, overall.out);
  EXPECT_EQ(Command({"help"}).out, overall.out);
  const std::vector<std::string> usage = UsageLines(overall.out);
  std::vector<std::string> listed;
  for (const std::string& line : Section(overall.out, "commands:")) {
    listed.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  EXPECT_EQ(listed,
            (std::vector<std::string>{"seal", "open", "verify", "keygen", "fingerprint", "help"}));

  std::vector<std::string> fromCommands;
  for (const std::string& command : listed) {
    SCOPED_TRACE(command);
    const CommandRun help = Command({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(Command({command, "-h"}).out, help.out);
    EXPECT_EQ(Command({"help", command}).out, help.out);
    const std::vector<std::string> lines = UsageLines(help.out);
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      EXPECT_EQ(line.rfind("encryption " + command + " ", 0), 0u) << line;
      fromCommands.push_back(line);
    }
    EXPECT_FALSE(Section(help.out, "options:").empty()) << help.out;
  }
  fromCommands.push_back("encryption --help | --version");
  EXPECT_EQ(fromCommands, usage);

  const CommandRun version = Command({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "encryption " ENCRYPTION_VERSION "\n");
  EXPECT_EQ(Command({"--version"}).out, version.out);
  EXPECT_RUN(Command({"help", "frobnicate"}), 2, "unknown command frobnicate");

  // Where the key comes from, and what wins.
  const CommandRun seal = Command({"seal", "--help"});
  for (const char* part : {"--key-file FILE", "wins over the environment", "ENCRYPTION_KEY_FILE"}) {
    EXPECT_NE(seal.out.find(part), std::string::npos) << part;
  }
}

// Each mistake is a usage error, exit status 2, told with the usage of the
// command, before anything is read or written.
TEST_F(CliTest, UsageErrors) {
  WriteBytes(Path("plain"), {1, 2, 3});
  for (const char* name : {"src/a", "src/b", "src/c"}) WriteBytes(Path(name), {4});
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"seal", "--force", "--skip-existing", "plain", "out"},
       "--force and --skip-existing do not go together"},
      {{"open", "--skip-existing", "-f", "--out", "out", "src"},
       "--force and --skip-existing do not go together"},
      {{"seal", "-j", "0", "plain", "out"}, "--jobs takes a whole number from 1 to 1,024, not 0"},
      {{"seal", "--jobs=0", "plain", "out"}, "--jobs takes a whole number from 1 to 1,024, not 0"},
      {{"verify", "-j0", "plain"}, "--jobs takes a whole number from 1 to 1,024, not 0"},
      {{"seal", "-j", "1025", "plain", "out"},
       "--jobs takes a whole number from 1 to 1,024, not 1025"},
      {{"seal", "--jobs", "two", "plain", "out"},
       "--jobs takes a whole number from 1 to 1,024, not two"},
      {{"seal", "-j", "-3", "plain", "out"}, "--jobs takes a whole number from 1 to 1,024, not -3"},
      {{"seal", "plain", "out", "-j"}, "--jobs needs a number"},
      {{"seal", "--jobs=", "plain", "out"}, "--jobs needs a number"},
      {{"seal", "--key-file"}, "--key-file needs a file"},
      {{"seal", "-x", "plain", "out"}, "unknown option -x"},
      {{"seal", "-fx", "plain", "out"}, "unknown option -x"},
      {{"keygen", "-f", "k"}, "unknown option -f"},
      {{"keygen", "--key-file", "k", "k2"}, "unknown option --key-file"},
      {{"verify", "--skip-existing", "plain"}, "unknown option --skip-existing"},
      {{"verify", "-p", "plain"}, "unknown option -p"},
      {{"seal", "--force=yes", "plain", "out"}, "--force takes no value"},
      {{"seal", "--out", "out", "--out", "other", "plain"}, "--out is given twice"},
      {{"seal", "--out", "out", "plain", "-"}, "- (standard input) is no PATH for --out"},
      {{"verify", "-", "plain"}, "- (standard input) is verify's one PATH"},
      {{"seal", "plain", "out", "more"}, "seal takes SOURCE and DESTINATION, or --out FOLDER"},
      {{"help", "seal", "open"}, "help takes one COMMAND"},
      {{"-q", "seal", "plain", "out"}, "unknown option -q"},
      {{"--version", "seal"}, "options go after the command"},
      // An output folder that cannot be one: told once, not for each file.
      {{"seal", "--out", "plain", "src"}, std::string("--out plain: ") + refusal::kIsNotFolder},
      {{"open", "--out", "plain/sub", "src"},
       std::string("--out plain/sub: ") + refusal::kThroughFile},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& word : c.args) line += word + " ";
    SCOPED_TRACE(line);
    const CommandRun run = Command(c.args);
    EXPECT_RUN(run, 2, std::string("encryption: ") + c.message);
    EXPECT_EQ(Count(run.err, "encryption: "), 1u) << run.err;
    const std::string command = c.args[0][0] == '-' ? "" : c.args[0] + " ";
    EXPECT_NE(run.err.find("usage: encryption " + command), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(Path("out")));
    EXPECT_FALSE(fs::exists(Path("other")));
    EXPECT_TRUE(fs::is_regular_file(Path("plain")));
  }
}

// Options stand anywhere after the command, short ones alone or grouped,
// values attached or as the next word; "--" ends them.
TEST_F(CliTest, OptionsAnywhere) {
  const Bytes content = RandomBytes(rng_, 50);
  WriteBytes(Path("plain"), content);
  WriteBytes(Path("-dash"), content);
  const struct {
    std::vector<std::string> args;
    const char* written;  // holds the sealed bytes afterwards
  } cases[] = {
      {{"seal", "-f", "plain", "existing"}, "existing"},
      {{"seal", "plain", "existing", "--force"}, "existing"},
      {{"seal", "plain", "-fq", "existing"}, "existing"},
      {{"seal", "-qfj2", "plain", "existing"}, "existing"},
      {{"seal", "-j", "3", "plain", "new1"}, "new1"},
      {{"seal", "-j3", "plain", "new2"}, "new2"},
      {{"seal", "plain", "--jobs=1024", "new3"}, "new3"},
      {{"seal", "--jobs", "1", "--no-progress", "plain", "new4"}, "new4"},
      {{"seal", "-p", "plain", "new5"}, "new5"},
      {{"seal", "--out=out", "plain", "-j", "2"}, "out/plain"},
      {{"seal", "plain", "--out", "out2"}, "out2/plain"},
      {{"seal", "--", "-dash", "new6"}, "new6"},
      {{"seal", "-q", "--", "plain", "-f"}, "-f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    WriteBytes(Path("existing"), {9});
    const CommandRun run = Command(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(Path(c.written)), SealedSize(content.size()));
  }
}

// What a run tells, word for word: the plurals, what -q leaves out, the
// summary with --skip-existing.
TEST_F(CliTest, WhatARunTells) {
  WriteBytes(Path("one"), {1});
  WriteBytes(Path("two/a"), {1});
  WriteBytes(Path("two/b"), {2, 3});
  WriteBytes(Path("empty"), {});
  ASSERT_EQ(Command({"seal", "one", "one.sealed"}).status, 0);
  ASSERT_EQ(Command({"seal", "empty", "empty.sealed"}).status, 0);
  ASSERT_EQ(Command({"seal", "--out", "sealed", "two"}).status, 0);
  WriteBytes(Path("mixed/good"), ReadBytes(Path("one.sealed")));
  WriteBytes(Path("mixed/junk"), RandomBytes(rng_, 32));
  const struct {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"verify", "one.sealed"}, "one.sealed: opens to 1 byte\n", "", 0},
      {{"verify", "empty.sealed"}, "empty.sealed: opens to 0 bytes\n", "", 0},
      {{"verify", "-q", "one.sealed"}, "", "", 0},
      {{"verify", "-q", "sealed"}, "2 of 2 files open under this key\n", "", 0},
      {{"verify", "--quiet", "mixed"},
       "1 of 2 files opens under this key\n",
       std::string("encryption: mixed/junk: ") + refusal::kNotSealed + "\n",
       1},
      {{"seal", "--out", "o1", "one"}, "", "encryption: sealed 1 file (1 byte), refused 0\n", 0},
      {{"seal", "-q", "--out", "o2", "two"},
       "",
       "encryption: sealed 2 files (3 bytes), refused 0\n",
       0},
      {{"open", "--skip-existing", "--out", "o3", "one.sealed"},
       "",
       "encryption: opened 1 file (1 byte), skipped 0, refused 0\n",
       0},
      {{"seal", "--skip-existing", "one", "one.sealed"},
       "",
       "encryption: skipped one.sealed: already exists\n",
       0},
      {{"seal", "-q", "--skip-existing", "one", "one.sealed"}, "", "", 0},
      {{"keygen", "k1"},
       "",
       std::string("encryption: wrote a new key to k1 (") +
           (command_under_test::WindowsCommand() ? "its access list naming you alone"
                                                 : "mode 0600") +
           "); its check value is \n",
       0},
      {{"keygen", "-q", "k2"}, "", "", 0},
      {{"seal", "two", "x"},
       "",
       std::string("encryption: two: ") + refusal::FolderAsSource("seal") + "\n",
       1},
      {{"open", "sealed/two", "x"},
       "",
       std::string("encryption: sealed/two: ") + refusal::FolderAsSource("open") + "\n",
       1},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& word : c.args) line += word + " ";
    SCOPED_TRACE(line);
    const CommandRun run = Command(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    // A new key's check value is known once it is written.
    std::string err = c.err;
    constexpr char kCheck[] = "its check value is ";
    if (const size_t at = err.find(kCheck); at != std::string::npos) {
      err.insert(at + sizeof kCheck - 1, CheckValueOf(Slurp(Path(c.args.back())).substr(0, 32)));
    }
    EXPECT_EQ(run.err, err);
  }
}

// --skip-existing in the SOURCE DESTINATION form: a destination already
// there is left alone before the source is looked at, so that a source that
// would be refused (missing, too large, not sealed) is not read at all, and
// a link there is left as it is, whether it leads anywhere or not. A folder
// there is refused, as without the option, and nothing else is touched.
TEST_F(CliTest, SkipExistingInTheTwoPathFormReadsNothing) {
  SKIP_UNDER_WINE(
      "Wine shows a link to a file as the file it names, and a dangling one as nothing");
  const Bytes old = {'o', 'l', 'd'};
  const auto make = [&] {
    Clear();
    WriteBytes(Path("plain"), {1, 2, 3});
    WriteBytes(Path("big"), RandomBytes(rng_, kLargestSource + 1));
    WriteBytes(Path("junk"), RandomBytes(rng_, 48));
    WriteBytes(Path("kept"), old);
    WriteBytes(Path("targets/t"), old);
    fs::create_symlink("targets/t", Path("link"));
    fs::create_symlink("nowhere", Path("dangling"));
    fs::create_directory(Path("folder"));
  };
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"seal", "--skip-existing", "missing", "kept"}, 0, "skipped kept: already exists"},
      {{"seal", "--skip-existing", "big", "kept"}, 0, "skipped kept: already exists"},
      {{"open", "--skip-existing", "junk", "kept"}, 0, "skipped kept: already exists"},
      {{"open", "--skip-existing", "missing", "kept"}, 0, "skipped kept: already exists"},
      {{"seal", "--skip-existing", "plain", "link"}, 0, "skipped link: already exists"},
      {{"seal", "--skip-existing", "plain", "dangling"}, 0, "skipped dangling: already exists"},
      {{"seal", "-q", "--skip-existing", "missing", "kept"}, 0, ""},
      {{"seal", "--skip-existing", "plain", "folder"},
       1,
       std::string("folder: ") + refusal::kIsFolder},
      {{"seal", "--skip-existing", "missing", "folder"},
       1,
       std::string("folder: ") + refusal::kIsFolder},
      {{"open", "--skip-existing", "junk", "folder"},
       1,
       std::string("folder: ") + refusal::kIsFolder},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& word : c.args) line += word + " ";
    SCOPED_TRACE(line);
    make();
    const std::set<std::string> before = Everything(".");
    const CommandRun run = Command(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.err.empty() ? "" : "encryption: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadBytes(Path("kept")), old);
    EXPECT_EQ(ReadBytes(Path("targets/t")), old);
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_TRUE(fs::is_symlink(Path("dangling")));
    EXPECT_TRUE(fs::is_empty(Path("folder")));
    EXPECT_EQ(Everything("."), before) << "a file was made";
  }
}

// Several files tried, none of them opened, each refused as not sealed for
// the key: a last line points at the key. Not when any file opened or was
// refused for another reason, nor for one file alone.
TEST_F(CliTest, NoneOpenedPointsAtTheKey) {
  for (const char* name : {"src/a", "src/b", "src/c"}) WriteBytes(Path(name), {5, 6});
  ASSERT_EQ(Command({"seal", "--out", "other", "src"}, kOtherKey).status, 0);
  ASSERT_EQ(Command({"seal", "--out", "mine", "src/a"}).status, 0);
  WriteBytes(Path("too-large/x"), RandomBytes(rng_, 20000));
  const std::string hint =
      "encryption: none of the 3 files opened: they may be sealed under "
      "another key (this key's check value is " +
      CheckValueOf(kKey) + ")\n";
  const struct {
    std::vector<std::string> args;
    bool hinted;
  } cases[] = {
      {{"open", "--out", "out1", "other"}, true},
      {{"verify", "other"}, true},
      {{"verify", "-q", "other"}, true},
      {{"open", "--out", "out2", "other/src/a", "other/src/b", "other/src/c", "mine/a"}, false},
      {{"open", "--out", "out3", "other", "too-large"}, false},
      {{"verify", "other/src/a"}, false},
      {{"seal", "--out", "out4", "other"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const CommandRun run = Command(c.args);
    if (c.hinted) {
      EXPECT_EQ(run.status, 1);
      ASSERT_GE(run.err.size(), hint.size()) << run.err;
      EXPECT_EQ(run.err.substr(run.err.size() - hint.size()), hint) << "not the last line";
    } else {
      EXPECT_EQ(run.err.find("none of the"), std::string::npos) << run.err;
    }
  }
}

// A run that cannot go on at all (here its output folder cannot be made,
// below a folder that takes none) tells why once, with no summary, and
// fails.
TEST_F(CliTest, FatalIsToldOnce) {
  SKIP_UNLESS_POSIX_COMMAND("/proc");
  if (!fs::is_directory("/proc/self")) GTEST_SKIP() << "no /proc here";
  for (const char* name : {"src/a", "src/b", "src/c"}) WriteBytes(Path(name), {8});
  ASSERT_EQ(Command({"seal", "--out", "sealed", "src"}).status, 0);
  for (const auto& [action, source] : {std::pair{"seal", "src"}, {"open", "sealed/src"}}) {
    SCOPED_TRACE(action);
    const CommandRun run = Command({action, "--out", "/proc/self/no-such/out", source});
    EXPECT_RUN(run, 1, "encryption: /proc/self/no-such/out: ");
    EXPECT_EQ(Count(run.err, "encryption: "), 1u) << run.err;
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
  }
}

// --key-file is where seal, open and verify take the key from, over
// ENCRYPTION_KEY.
TEST_F(CliTest, KeyFileOption) {
  WriteBytes(Path("other.key"), Bytes(kOtherKey, kOtherKey + 32));
  WriteBytes(Path("plain"), {7, 7, 7});
  fs::permissions(Path("other.key"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Command({"seal", "--key-file", "other.key", "plain", "sealed"}).status, 0);
  EXPECT_EQ(Command({"verify", "sealed"}, kOtherKey).status, 0);
  EXPECT_RUN(Command({"verify", "sealed"}), 1, std::string(refusal::kNotSealed));
  const CommandRun verify = Command({"verify", "sealed", "--key-file=other.key"});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "sealed: opens to 3 bytes\n");
  ASSERT_EQ(Command({"open", "--key-file", "other.key", "sealed", "opened"}).status, 0);
  EXPECT_EQ(ReadBytes(Path("opened")), Bytes({7, 7, 7}));
}

// The progress line: drawn on a terminal that takes a redraw, with a
// carriage return and nothing else that a terminal acts on; not at all with
// TERM=dumb, --no-progress, -q or --json, nor when standard error is no
// terminal.
TEST_F(CliTest, ProgressOnlyWhereItCanBeRedrawn) {
  SKIP_UNLESS_POSIX_COMMAND("terminals through a pseudo-terminal");
  Terminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal here: " << strerror(errno);
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) WriteBytes(Path("src/" + Numbered(i)), {1});
  const std::string summary = "encryption: sealed 40 files (40 bytes), refused 0\n";
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* term;
    bool toTerminal;
    bool drawn;
  } cases[] = {
      {"a terminal", {}, "TERM=xterm", true, true},
      {"TERM unset", {}, "TERM", true, true},
      {"TERM=dumb", {}, "TERM=dumb", true, false},
      {"--no-progress", {"--no-progress"}, "TERM=xterm", true, false},
      {"-q", {"-q"}, "TERM=xterm", true, false},
      {"--json", {"--json"}, "TERM=xterm", true, false},
      {"no terminal", {}, "TERM=xterm", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Path("out"));
    CommandSetup setup;
    setup.environment = {c.term};
    if (c.toTerminal) setup.err = terminal.stream();
    std::vector<std::string> args = {"seal", "--out", "out", "src"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandRun run = Finish(Start(args, setup));
    EXPECT_EQ(run.status, 0);
    const std::string shown = c.toTerminal ? terminal.Read() : run.err;
    EXPECT_EQ(shown.find('\033'), std::string::npos) << "an escape sequence";
    for (const char ch : shown) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte == '\n' || byte == '\r' || byte >= 0x20) << "a control byte " << int{byte};
    }
    if (c.drawn) {
      EXPECT_NE(shown.find("\rsealing ["), std::string::npos) << shown;
      EXPECT_NE(shown.find("] 40/40"), std::string::npos) << shown;
      // Cleared before the summary, which stands on a line of its own.
      EXPECT_NE(shown.find("\r" + summary), std::string::npos) << shown;
      EXPECT_EQ(shown.substr(shown.size() - summary.size()), summary);
    } else {
      EXPECT_EQ(shown, summary);
    }
  }
}

// Entries that the walk refuses without reading them (links, which are not
// followed) are among the files found: the bar's whole counts them, and
// the bar fills.
TEST_F(CliTest, ProgressCountsWhatTheWalkRefuses) {
  SKIP_UNLESS_POSIX_COMMAND("terminals through a pseudo-terminal");
  Terminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal here: " << strerror(errno);
  for (int i = 0; i < 20; ++i) WriteBytes(Path("src/" + Numbered(i)), {1});
  fs::create_symlink(Numbered(0), Path("src/f004-link"));
  fs::create_symlink(Numbered(0), Path("src/f014-link"));
  CommandSetup setup;
  setup.environment = {"TERM=xterm"};
  setup.err = terminal.stream();
  const CommandRun run = Finish(Start({"seal", "--out", "out", "src"}, setup));
  EXPECT_EQ(run.status, 1);
  const std::string shown = terminal.Read();
  EXPECT_NE(shown.find("] 22/22"), std::string::npos) << shown;
  const std::string summary = "encryption: sealed 20 files (20 bytes), refused 2\n";
  ASSERT_GE(shown.size(), summary.size()) << shown;
  EXPECT_EQ(shown.substr(shown.size() - summary.size()), summary);
}

}  // namespace
