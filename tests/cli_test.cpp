// The `encryption` command, run as its users run it: the built program, with the
// key in its environment, on files in a folder of the test's own.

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
  struct stat status;
  ASSERT_EQ(stat(Path("a.key").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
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

  EXPECT_RUN(Command({"open", "sealed", "opened"}), 1, "already exists (use --force");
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
  WriteBytes(Path("large"), RandomBytes(rng_, 10208));
  WriteBytes(Path("largest"), RandomBytes(rng_, 10207));
  WriteBytes(Path("huge"), RandomBytes(rng_, 10240));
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
    const char* message;
  } cases[] = {
      {{"seal", "missing", "out"}, "missing: no such file"},
      {{"seal", "folder", "out"}, "folder: is a folder"},
      {{"seal", "large", "out"}, "large: too large to seal: 10,208 bytes"},
      {{"seal", "plain", "no-folder/out"}, "no-folder/out: its folder does not exist"},
      {{"seal", "plain", "folder"}, "folder: is a folder"},
      {{"open", "plain", "out"}, "plain: not a sealed file for this key, or damaged"},
      {{"open", "other-key.sealed", "out"}, "not a sealed file for this key, or damaged"},
      {{"open", "longer.sealed", "out"}, "not a sealed file for this key, or damaged"},
      {{"open", "head.sealed", "out"}, "not a sealed file for this key, or damaged"},
      {{"open", "tail.sealed", "out"}, "not a sealed file for this key, or damaged"},
      {{"open", "huge", "out"}, "huge: too large for a sealed file: 10,240 bytes"},
      {{"verify", "tail.sealed"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CommandRun run = Command(c.args);
    EXPECT_RUN(run, 1, c.message);
    EXPECT_FALSE(fs::exists(Path("out"))) << "written though refused";
  }
  EXPECT_RUN(Command({"verify", "tail.sealed"}), 1,
             "tail.sealed: not a sealed file for this key, or damaged");
  // The largest source that goes both ways does.
  EXPECT_EQ(Command({"open", "largest.sealed", "out"}).status, 0);
  EXPECT_EQ(ReadBytes(Path("out")), ReadBytes(Path("largest")));
}

// A folder of good and refused files, sealed and opened in one run each.
TEST_F(CliTest, WholeFolders) {
  std::map<std::string, Bytes> files = {
      {"assets/a.txt", RandomBytes(rng_, 10)},
      {"assets/deep/b.bin", RandomBytes(rng_, 5000)},
      {"assets/deep/deeper/c", RandomBytes(rng_, 0)},
      {"assets/d", RandomBytes(rng_, 10207)},
      {"loose.dat", RandomBytes(rng_, 77)},
  };
  for (const auto& [name, content] : files) WriteBytes(Path(name), content);
  WriteBytes(Path("assets/deep/too-large"), RandomBytes(rng_, 20000));

  const CommandRun seal = Command({"seal", "--out", "sealed", "assets", "loose.dat"});
  EXPECT_RUN(seal, 1, "refused assets/deep/too-large: too large to seal");
  EXPECT_NE(seal.err.find("sealed 5 files (15,294 bytes), refused 1"), std::string::npos)
      << seal.err;
  EXPECT_TRUE(fs::exists(Path("sealed/assets/deep/deeper/c")));
  EXPECT_TRUE(fs::exists(Path("sealed/loose.dat")));

  const CommandRun verify = Command({"verify", "sealed"});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_NE(verify.out.find("5 of 5 files open under this key"), std::string::npos);

  const CommandRun open = Command({"open", "--out", "opened", "sealed/assets", "sealed/loose.dat"});
  EXPECT_EQ(open.status, 0) << open.err;
  EXPECT_NE(open.err.find("opened 5 files (15,294 bytes), refused 0"), std::string::npos);
  for (const auto& [name, content] : files) EXPECT_EQ(ReadBytes(Path("opened") / name), content);

  // Nothing is written for a file that does not open, not even its folder.
  EXPECT_RUN(Command({"open", "--out", "junk-out", "assets"}), 1,
             "refused assets/a.txt: not a sealed");
  EXPECT_FALSE(fs::exists(Path("junk-out")));

  // Run again: every destination exists now, and is kept without --force.
  const CommandRun again = Command({"seal", "--out", "sealed", "assets"});
  EXPECT_RUN(again, 1, "already exists");
  EXPECT_EQ(Command({"seal", "--force", "--out", "sealed", "assets/a.txt"}).status, 0);
}

// Links inside a walked folder are listed, not followed, and counted as
// refused; --follow-links takes what they lead to as files of their own
// names. A link to a folder is never walked. Paths named on the command
// line are followed. Two sources for one destination: the second is refused.
TEST_F(CliTest, LinksAndCollisionsInFolders) {
  const Bytes secret = RandomBytes(rng_, 30);
  WriteBytes(Path("outside/target"), secret);
  WriteBytes(Path("tree/plain"), RandomBytes(rng_, 20));
  fs::create_symlink(Path("outside/target"), Path("tree/link"));
  fs::create_symlink(Path("outside"), Path("tree/folder-link"));
  WriteBytes(Path("other/plain"), RandomBytes(rng_, 10));
  fs::create_symlink(Path("outside/target"), Path("named-link"));
  fs::create_symlink(Path("outside"), Path("named-folder-link"));

  const CommandRun run = Command({"seal", "--out", "sealed", "tree", "other/plain", "tree/plain"});
  EXPECT_RUN(run, 1, "refused tree/link: is a link, not followed (use --follow-links)");
  EXPECT_NE(run.err.find("refused tree/folder-link: is a link to a folder, not followed"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("refused tree/plain: has the same destination as other/plain"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("sealed 2 files (30 bytes), refused 3"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("sealed/tree/link")));
  EXPECT_FALSE(fs::exists(Path("sealed/tree/folder-link")));
  EXPECT_EQ(fs::file_size(Path("sealed/plain")), 32u);  // other/plain, the first for it
  EXPECT_EQ(ReadBytes(Path("outside/target")), secret) << "the link's target was written";

  const CommandRun verify = Command({"verify", "tree"});
  EXPECT_RUN(verify, 1, "tree/link: is a link, not followed (use --follow-links)");

  const CommandRun followed = Command({"seal", "--follow-links", "--out", "followed", "tree"});
  EXPECT_RUN(followed, 1, "refused tree/folder-link: is a link to a folder, not followed");
  EXPECT_NE(followed.err.find("sealed 2 files (50 bytes), refused 1"), std::string::npos)
      << followed.err;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path("followed/tree/link"))));
  EXPECT_EQ(fs::file_size(Path("followed/tree/link")), SealedSize(30));
  EXPECT_FALSE(fs::exists(Path("followed/tree/folder-link")));

  const CommandRun named = Command({"seal", "--out", "named", "named-link", "named-folder-link"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(fs::file_size(Path("named/named-link")), SealedSize(30));
  EXPECT_EQ(fs::file_size(Path("named/named-folder-link/target")), SealedSize(30));
}

// A source that is refused as the files are found (missing, a link not
// followed) claims no destination: a later source for the same one is
// written. One refused only when it is read (too large, here) cannot be
// told apart so early, and keeps the destination as a good source does.
TEST_F(CliTest, RefusedSourcesClaimNoDestination) {
  const struct {
    const char* name;
    std::vector<std::string> sources;
    std::function<void()> setup;
    const char* destination;         // under the output folder
    std::optional<uintmax_t> holds;  // the sealed size there; nullopt: absent
    std::vector<std::string> refused;
  } cases[] = {
      {"a missing file", {"a/x", "b/x"}, [] {}, "x", SealedSize(10), {"a/x: no such file"}},
      {"a link to nothing",
       {"l/x", "b/x"},
       [this] { fs::create_symlink("nowhere", Path("l/x")); },
       "x",
       SealedSize(10),
       {"l/x: no such file"}},
      {"a path through a file",
       {"f/x", "b/x"},
       [this] { WriteBytes(Path("f"), RandomBytes(rng_, 5)); },
       "x",
       SealedSize(10),
       {"f/x: no such file"}},
      {"a loop of links",
       {"loop/x", "b/x"},
       [this] { fs::create_symlink("loop", Path("loop")); },
       "x",
       SealedSize(10),
       {"loop/x: no such file"}},
      {"a link in a walked folder",
       {"a/t", "b/t"},
       [this] { fs::create_symlink(Path("outside/target"), Path("a/t/x")); },
       "t/x",
       SealedSize(10),
       {"a/t/x: is a link, not followed (use --follow-links)"}},
      {"a link to a folder in a walked folder",
       {"a/t", "b/t"},
       [this] { fs::create_directory_symlink(Path("outside"), Path("a/t/x")); },
       "t/x",
       SealedSize(10),
       {"a/t/x: is a link to a folder, not followed"}},
      {"a file refused only when read",
       {"big/x", "b/x"},
       [this] { WriteBytes(Path("big/x"), RandomBytes(rng_, 20000)); },
       "x",
       std::nullopt,
       {"big/x: too large to seal", "b/x: has the same destination as big/x"}},
      {"a good file first",
       {"c/x", "b/x"},
       [this] { WriteBytes(Path("c/x"), RandomBytes(rng_, 20)); },
       "x",
       SealedSize(20),
       {"b/x: has the same destination as c/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    WriteBytes(Path("outside/target"), RandomBytes(rng_, 30));
    WriteBytes(Path("b/x"), RandomBytes(rng_, 10));
    WriteBytes(Path("b/t/x"), RandomBytes(rng_, 10));
    fs::create_directories(Path("a/t"));
    fs::create_directories(Path("l"));
    c.setup();
    std::vector<std::string> args = {"seal", "--out", "o"};
    args.insert(args.end(), c.sources.begin(), c.sources.end());

    const CommandRun run = Command(args);
    EXPECT_EQ(run.status, 1) << run.err;
    for (const std::string& refused : c.refused) {
      EXPECT_NE(run.err.find("refused " + refused), std::string::npos) << run.err;
    }
    const fs::path destination = Path("o") / c.destination;
    EXPECT_EQ(fs::exists(destination), c.holds.has_value());
    if (c.holds && fs::exists(destination)) {
      EXPECT_EQ(fs::file_size(destination), *c.holds);
      EXPECT_NE(run.err.find("sealed 1 file"), std::string::npos) << run.err;
    }
  }
}

// What the command writes is byte for byte what the library's file exports
// write for the same sources, one file at a time and a folder at once.
TEST_F(CliTest, WritesWhatTheFileExportsWrite) {
  const auto u16 = [](const fs::path& path) { return path.u16string(); };
  const size_t sizes[] = {0, 1, 15, 16, 17, 1000, 10207};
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
  const Bytes plain = RandomBytes(rng_, 40);
  WriteBytes(Path("plain"), plain);
  WriteBytes(Path("targets/old"), {1, 2, 3});
  fs::create_symlink("targets/old", Path("to-old"));
  fs::create_symlink("to-old", Path("to-to-old"));
  fs::create_symlink("targets/new", Path("to-new"));
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));

  EXPECT_RUN(Command({"seal", "plain", "to-old"}), 1, "to-old: already exists (use --force");
  EXPECT_RUN(Command({"seal", "plain", "to-new"}), 1, "to-new: already exists (use --force");
  EXPECT_EQ(ReadBytes(Path("targets/old")), Bytes({1, 2, 3}));
  EXPECT_FALSE(fs::exists(Path("targets/new")));

  ASSERT_EQ(Command({"seal", "--force", "plain", "to-to-old"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(Path("to-to-old")));
  EXPECT_TRUE(fs::is_symlink(Path("to-old")));
  EXPECT_EQ(fs::file_size(Path("targets/old")), SealedSize(40));
  ASSERT_EQ(Command({"seal", "--force", "plain", "to-new"}).status, 0);
  EXPECT_EQ(fs::file_size(Path("targets/new")), SealedSize(40));
  EXPECT_RUN(Command({"seal", "--force", "plain", "loop-a"}), 1, "loop-a: is a chain of links");
}

// Nothing is written outside the output folder: a link inside it, where a
// folder or the file itself is, is refused, with or without --force. The
// output folder's own path is named on the command line, and followed.
TEST_F(CliTest, OutputFolderIsAFence) {
  const Bytes precious = {'k', 'e', 'e', 'p'};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::function<void()> setup;
    const char* message;  // nullptr: it succeeds
  } cases[] = {
      {"a link in place of a folder",
       {"seal", "--out", "out", "assets"},
       [this] {
         fs::create_directories(Path("out"));
         fs::create_symlink(Path("outside"), Path("out/assets"));
       },
       "refused out/assets: is a link, not followed inside the output folder"},
      {"a link deeper down",
       {"seal", "--force", "--out", "out", "assets"},
       [this] {
         fs::create_directories(Path("out/assets"));
         fs::create_symlink(Path("outside"), Path("out/assets/deep"));
       },
       "refused out/assets/deep: is a link, not followed inside the output folder"},
      {"a destination that is a link, with --force",
       {"seal", "--force", "--out", "out", "assets"},
       [this] {
         fs::create_directories(Path("out/assets"));
         fs::create_symlink("../../outside/precious.txt", Path("out/assets/f1"));
       },
       "refused out/assets/f1: is a link, not followed inside the output folder"},
      {"a destination that is a link, without --force",
       {"open", "--out", "out", "sealed/assets"},
       [this] {
         fs::create_directories(Path("out/assets"));
         fs::create_symlink("../../outside/precious.txt", Path("out/assets/f1"));
       },
       "refused out/assets/f1: is a link, not followed inside the output folder"},
      {"a file in place of a folder",
       {"seal", "--out", "out", "assets"},
       [this] { WriteBytes(Path("out/assets"), {}); },
       "refused out/assets: is not a folder"},
      {"the output folder itself is a link",
       {"seal", "--out", "out", "assets"},
       [this] {
         fs::create_directories(Path("real-out"));
         fs::create_symlink("real-out", Path("out"));
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    WriteBytes(Path("assets/f1"), RandomBytes(rng_, 10));
    WriteBytes(Path("assets/deep/f2"), RandomBytes(rng_, 20));
    WriteBytes(Path("outside/precious.txt"), precious);
    ASSERT_EQ(Command({"seal", "--out", "sealed", "assets"}).status, 0);
    c.setup();
    const std::set<std::string> outside = Everything("outside");

    const CommandRun run = Command(c.args);
    if (c.message == nullptr) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(fs::file_size(Path("real-out/assets/deep/f2")), SealedSize(20));
    } else {
      EXPECT_RUN(run, 1, c.message);
    }
    EXPECT_EQ(Everything("outside"), outside) << "written outside the output folder";
    EXPECT_EQ(ReadBytes(Path("outside/precious.txt")), precious);
  }
}

// A path named on the command line that lies inside the output folder, told
// by where it is and not by how it is named, is refused as the walk leaves
// the output folder out: never read, never written over with its own sealed
// form, with or without --force.
TEST_F(CliTest, NamedPathsInsideTheOutputFolderAreLeftOut) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* refused;
  } cases[] = {
      {"a file in a folder inside it", {"seal", "--out", "o", "o/sub/a"}, "o/sub/a"},
      {"a file in it, with --force", {"seal", "--force", "--out", "o", "o/b"}, "o/b"},
      {"a file in it, without --force", {"seal", "--out", "o", "o/b"}, "o/b"},
      {"through a link to its folder",
       {"seal", "--force", "--out", "o", "to-o/sub/a"},
       "to-o/sub/a"},
      {"the output folder named through a link",
       {"seal", "--force", "--out", "to-o", "o/b"},
       "o/b"},
      {"a link to a file in it", {"seal", "--force", "--out", "o", "to-b"}, "to-b"},
      {"a path with .. in it", {"seal", "--force", "--out", "o", "o/sub/../b"}, "o/sub/../b"},
      {"opened into itself", {"open", "--force", "--out", "o", "o/sealed"}, "o/sealed"},
      {"a folder inside it", {"seal", "--force", "--out", "o", "o/sub"}, "o/sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    WriteBytes(Path("o/sub/a"), {'h', 'i'});
    WriteBytes(Path("o/b"), {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'});
    WriteBytes(Path("plain"), {1});
    ASSERT_EQ(Command({"seal", "plain", "o/sealed"}).status, 0);
    fs::create_directory_symlink("o", Path("to-o"));
    fs::create_symlink("o/b", Path("to-b"));
    const std::map<std::string, std::string> before = Contents("o");

    const CommandRun run = Command(c.args);
    EXPECT_RUN(run, 1,
               std::string("refused ") + c.refused + ": is inside the output folder, left out\n");
    EXPECT_NE(run.err.find(" 0 files (0 bytes), refused 1\n"), std::string::npos) << run.err;
    EXPECT_EQ(Contents("o"), before) << "the output folder was written";
    EXPECT_EQ(Everything("o").size(), 4u);  // sub, sub/a, b, sealed
  }
}

// Folders and files swapped for links while a run goes on, by a rename
// that exchanges the two at once: in the output folder, a folder that the
// run is filling; among the sources, a file and a folder that the walk has
// found. Nothing is ever written outside the output folder, and no secret
// that a link leads to is ever read, whenever the swap falls.
TEST_F(CliTest, SwapsForLinksWhileRunning) {
  constexpr int kFiles = 150;
  constexpr size_t kPlainSize = 100, kSecretSize = 777;  // told apart by their sealed sizes
  for (int i = 0; i < kFiles; ++i) {
    WriteBytes(Path("src/" + Numbered(i)), RandomBytes(rng_, kPlainSize));
    WriteBytes(Path("src/sub/" + Numbered(i)), RandomBytes(rng_, kPlainSize));
    WriteBytes(Path("secrets/" + Numbered(i)), RandomBytes(rng_, kSecretSize));
  }
  fs::create_directories(Path("outside"));
  fs::create_symlink(Path("outside"), Path("lure"));
  fs::create_symlink(Path("secrets/f000"), Path("bait"));
  fs::create_symlink(Path("secrets"), Path("bait-folder"));
  const std::pair<std::string, std::string> swaps[] = {
      {"out/src/sub", "lure"}, {"src/f075", "bait"}, {"src/sub", "bait-folder"}};
  const auto exchange = [this](const std::string& a, const std::string& b) {
    return renameat2(AT_FDCWD, Path(a).c_str(), AT_FDCWD, Path(b).c_str(), RENAME_EXCHANGE) == 0;
  };
  WriteBytes(Path("probe-a"), {});
  fs::create_symlink("probe-a", Path("probe-b"));
  if (!exchange("probe-a", "probe-b")) {
    GTEST_SKIP() << "renameat2(RENAME_EXCHANGE) is not supported here (" << strerror(errno)
                 << "): no swap can be made";
  }

  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "no --force");
    fs::remove_all(Path("out"));
    fs::create_directories(Path("out/src/sub"));
    CommandRun run;
    std::array<int, std::size(swaps)> exchanged = {};
    {
      size_t turn = 0;
      Racer swapper([&] {
        const size_t pair = turn++ % std::size(swaps);
        if (exchange(swaps[pair].first, swaps[pair].second)) ++exchanged[pair];
      });
      std::vector<std::string> args = {"seal", "--out", "out", "src"};
      if (force) args.insert(args.begin() + 1, "--force");
      run = Command(args);
    }
    for (size_t pair = 0; pair < std::size(swaps); ++pair) {
      EXPECT_GT(exchanged[pair], 0) << swaps[pair].first << " was never swapped";
    }
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.err;
    EXPECT_NE(run.err.find("encryption: sealed "), std::string::npos) << run.err;
    EXPECT_TRUE(Everything("outside").empty()) << "written outside the output folder";
    // Where the racer left each pair, the real folder is on one side: the
    // results hold no secret, and the sources are as they were.
    for (const auto& [folder, size] :
         {std::pair<std::string, uintmax_t>{"out", SealedSize(kPlainSize)},
          {"lure", SealedSize(kPlainSize)},
          {"bait-folder", kPlainSize}}) {
      if (fs::is_symlink(Path(folder))) continue;
      for (const auto& entry : fs::recursive_directory_iterator(Path(folder))) {
        if (!entry.is_regular_file() || fs::is_symlink(entry.path())) continue;
        EXPECT_EQ(entry.file_size(), size) << entry.path();
      }
    }
    // Put the pairs back as they were, for the next round.
    for (const auto& [a, b] : swaps) {
      if (fs::is_symlink(Path(a)) && !fs::is_symlink(Path(b))) {
        renameat2(AT_FDCWD, Path(a).c_str(), AT_FDCWD, Path(b).c_str(), RENAME_EXCHANGE);
      }
    }
  }
}

// Without --force, a destination that exists when its file is written is
// kept, however late it appeared: here each odd-numbered one appears just
// as the run reaches it, made by a racer the moment the file before it is
// written. The run writes each file and its folder out to the disk before
// it goes on, so the racer, which only waits to see a name, wins most of
// the hundred races; it must win some, or nothing was tested.
TEST_F(CliTest, LateDestinationsAreKept) {
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) WriteBytes(Path("src/" + Numbered(i)), RandomBytes(rng_, 50));
  fs::create_directories(Path("out/src"));
  const std::string marker = "the racer's own";

  std::vector<int> made;
  const pid_t pid = Start({"seal", "--out", "out", "src"});
  std::atomic<bool> finished{false};
  std::thread racer([&] {
    for (int i = 1; i < kFiles && !finished; i += 2) {
      struct stat status;
      while (!finished && stat(Path("out/src/" + Numbered(i - 1)).c_str(), &status) != 0) {
      }
      const int fd =
          open(Path("out/src/" + Numbered(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) continue;
      EXPECT_EQ(write(fd, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
      close(fd);
      made.push_back(i);
    }
  });
  const CommandRun run = Finish(pid);
  finished = true;
  racer.join();

  EXPECT_FALSE(made.empty()) << "the racer made no destination before the command reached it";
  for (const int i : made) {
    EXPECT_EQ(Slurp(Path("out/src/" + Numbered(i))), marker) << Numbered(i);
    EXPECT_NE(run.err.find("refused out/src/" + Numbered(i) + ": already exists (use --force"),
              std::string::npos)
        << Numbered(i);
  }
  const size_t sealed = kFiles - made.size();
  const std::string summary = "sealed " + WithCommas(sealed) + " files (" +
                              WithCommas(50 * sealed) + " bytes), refused " +
                              WithCommas(made.size()) + "\n";
  EXPECT_NE(run.err.find(summary), std::string::npos) << run.err;
  for (int i = 0; i < kFiles; ++i) {
    if (std::find(made.begin(), made.end(), i) == made.end()) {
      EXPECT_EQ(fs::file_size(Path("out/src/" + Numbered(i))), SealedSize(50)) << Numbered(i);
    }
  }
}

// Folders nested a thousand deep: refused below the limit, promptly, and
// every file above it done.
TEST_F(CliTest, DeepFoldersAreRefused) {
  constexpr int kLevels = 1000, kDeepest = 128;
  std::string folder = "d";
  for (int level = 0; level < kLevels; ++level) {
    WriteBytes(Path(folder + "/f"), {static_cast<uint8_t>(level)});
    folder += "/d";
  }
  const CommandRun seal = Command({"seal", "--out", "out", "d"});
  EXPECT_RUN(seal, 1, "is a folder more than 128 levels deep, not walked");
  EXPECT_NE(seal.err.find("sealed 129 files (129 bytes), refused 1\n"), std::string::npos)
      << seal.err.substr(seal.err.size() > 300 ? seal.err.size() - 300 : 0);
  std::string done = "out/d";
  for (int level = 0; level <= kDeepest; ++level, done += "/d") {
    ASSERT_EQ(fs::file_size(Path(done + "/f")), SealedSize(1)) << level;
  }
  EXPECT_FALSE(fs::exists(Path(done))) << "a folder below the limit was made";

  const CommandRun verify = Command({"verify", "out/d"});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_NE(verify.out.find("129 of 129 files open under this key"), std::string::npos);
  EXPECT_RUN(Command({"verify", "d"}), 1, "is a folder more than 128 levels deep, not walked");
}

// No name reaches the terminal raw: a name that would forge a line of the
// report, or that holds what a terminal acts on, is shown escaped, on
// standard output and on standard error alike.
TEST_F(CliTest, NamesAreShownEscaped) {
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

// A write past the file size limit (ulimit -f) is refused like any other
// write that fails, not the end of the run: the run goes on to its summary,
// and nothing partial is left, not even an empty key file in the way of the
// next try.
TEST_F(CliTest, FileSizeLimitIsARefusal) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's runtime writes a file of its own before the command starts, "
                  "and the limit ends it there";
#endif
  WriteBytes(Path("src/a"), RandomBytes(rng_, 100));
  WriteBytes(Path("src/big"), RandomBytes(rng_, 5000));  // sealed, 5,024 bytes: past the limit
  WriteBytes(Path("src/z"), RandomBytes(rng_, 1000));    // after the one refused
  const struct {
    std::vector<std::string> args;
    rlim_t limit;
    bool reportToFile;  // standard output to the file "report", under the limit too
    const char* message;
    const char* summary;         // nullptr: none
    std::set<std::string> left;  // everything in the test folder but src after it
    bool againSucceeds;          // the same, without the limit
  } cases[] = {
      {{"seal", "--out", "out", "src"},
       4096,
       false,
       "refused out/src/big: cannot be written: File too large\n",
       "sealed 2 files (1,100 bytes), refused 1\n",
       {"out", "out/src", "out/src/a", "out/src/z"},
       false},
      {{"seal", "src/big", "big.sealed"},
       4096,
       false,
       "big.sealed: cannot be written: File too large",
       nullptr,
       {},
       true},
      {{"keygen", "app.key"}, 0, false, "app.key: File too large\n", nullptr, {}, true},
      {{"--version"},
       0,
       true,
       "cannot write the report: File too large\n",
       nullptr,
       {"report"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() != "src") fs::remove_all(entry.path());
    }
    CommandSetup setup;
    setup.fileSizeLimit = c.limit;
    setup.err = {Stream::kPipe, {}};
    if (c.reportToFile) setup.out = {Stream::kPath, Path("report").string()};
    const CommandRun run = Finish(Start(c.args, setup));
    EXPECT_RUN(run, 1, c.message);
    if (c.summary != nullptr) {
      EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
    }
    std::set<std::string> left = Everything("");
    for (auto at = left.begin(); at != left.end();) {
      at = at->rfind("src", 0) == 0 ? left.erase(at) : std::next(at);
    }
    EXPECT_EQ(left, c.left);
    for (const std::string& name : left) {
      if (name.rfind("out/src/", 0) != 0) continue;
      const uintmax_t source = fs::file_size(Path("src") / fs::path(name).filename());
      EXPECT_EQ(fs::file_size(Path(name)), SealedSize(source)) << name;
    }
    if (c.reportToFile) {
      EXPECT_EQ(fs::file_size(Path("report")), 0u);
    }
    if (c.againSucceeds) {
      EXPECT_EQ(Command(c.args).status, 0) << "a retry is refused";
    }
  }
}

// Folders made for a file whose write then fails are removed again, deepest
// first, up to the first that holds a file or was there before the run;
// so is the output folder when the run made it and wrote nothing. Here a
// file size limit makes every large file fail.
TEST_F(CliTest, FoldersOfFailedFilesAreRemoved) {
  WriteBytes(Path("src/d1/g"), RandomBytes(rng_, 100));
  WriteBytes(Path("src/d1/d2/big"), RandomBytes(rng_, 5000));
  WriteBytes(Path("src/e1/e2/big"), RandomBytes(rng_, 5000));
  WriteBytes(Path("src/h/big"), RandomBytes(rng_, 5000));
  WriteBytes(Path("bigs/big"), RandomBytes(rng_, 5000));
  WriteBytes(Path("bigs/deep/big"), RandomBytes(rng_, 5000));
  const struct {
    const char* name;
    std::vector<std::string> before;  // folders made before the run
    std::string out, source;
    const char* summary;
    const char* looked;          // the folder looked into after the run
    std::set<std::string> left;  // what is in it then
    bool gone;                   // it is not there at all
  } cases[] = {
      {"a folder with a file done stays",
       {},
       "out",
       "src",
       "sealed 1 file (100 bytes), refused 3",
       "out",
       {"src", "src/d1", "src/d1/g"},
       false},
      {"the output folder that the run made, and the folder above it",
       {},
       "new/out",
       "bigs",
       "sealed 0 files (0 bytes), refused 2",
       "new",
       {},
       true},
      {"the output folder that was there stays",
       {"kept"},
       "kept",
       "bigs",
       "sealed 0 files (0 bytes), refused 2",
       "kept",
       {},
       false},
      {"a folder that was there stays",
       {"kept/bigs"},
       "kept",
       "bigs",
       "sealed 0 files (0 bytes), refused 2",
       "kept",
       {"bigs"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Path("out"));
    fs::remove_all(Path("new"));
    fs::remove_all(Path("kept"));
    for (const std::string& folder : c.before) fs::create_directories(Path(folder));
    CommandSetup setup;
    setup.fileSizeLimit = 4096;
    setup.err = {Stream::kPipe, {}};
    const CommandRun run = Finish(Start({"seal", "--out", c.out, c.source}, setup));
    EXPECT_RUN(run, 1, c.summary);
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(fs::exists(Path(c.looked)), !c.gone);
    EXPECT_EQ(Everything(c.looked), c.left);
  }
}

// SIGINT, SIGTERM and SIGHUP at random instants of a run over a few hundred
// files: the file in hand is finished, the summary so far is told, the exit
// status is 128 + the signal's number (0 if the run was over), and every
// destination holds all of its old bytes or all of its new ones (or, for a
// new one, is absent), with no other file anywhere in the output folder.
TEST_F(CliTest, StopSignalsFinishTheFileInHand) {
  // Enough files that a run takes a while, and more than wait for one sync.
  constexpr int kFiles = 4500;
  for (int i = 0; i < kFiles; ++i) {
    WriteBytes(Path("src/" + Numbered(i)), RandomBytes(rng_, 100 + static_cast<size_t>(i)));
  }
  ASSERT_EQ(Command({"seal", "--out", "sealed", "src"}).status, 0);

  std::mt19937 random(2027);
  const struct {
    bool seal;  // seal --force over old destinations, else open into new ones
    int signal;
    const char* name;
  } rounds[] = {{false, SIGINT, "SIGINT"}, {true, SIGTERM, "SIGTERM"},  {false, SIGHUP, "SIGHUP"},
                {true, SIGINT, "SIGINT"},  {false, SIGTERM, "SIGTERM"}, {true, SIGHUP, "SIGHUP"},
                {false, SIGINT, "SIGINT"}, {true, SIGTERM, "SIGTERM"}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(std::string(round.seal ? "seal --force, " : "open, ") + round.name);
    fs::remove_all(Path("out"));
    std::set<std::string> expectedNames = {"src"};
    const Bytes old = {'o', 'l', 'd'};
    for (int i = 0; i < kFiles; ++i) {
      expectedNames.insert("src/" + Numbered(i));
      if (round.seal) WriteBytes(Path("out/src/" + Numbered(i)), old);
    }
    // Sealing over old results, the first of them replaced; opening into a
    // new folder, the folder made.
    const fs::path first = Path(round.seal ? "out/src/" + Numbered(0) : "out");
    struct stat before = {};
    stat(first.c_str(), &before);

    const pid_t pid = round.seal ? Start({"seal", "--force", "--out", "out", "src"})
                                 : Start({"open", "--out", "out", "sealed/src"});
    // Once that is there the command is in its run, and a signal is its to
    // handle; then one at some instant of the run, or after it.
    for (;;) {
      struct stat now = {};
      if (stat(first.c_str(), &now) == 0 && (!round.seal || now.st_ino != before.st_ino)) break;
      siginfo_t ended = {};
      ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
      if (ended.si_pid != 0) break;  // over already
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 120000)(random)));
    kill(pid, round.signal);
    const CommandRun run = Finish(pid);

    const std::regex summaryForm(std::string("encryption: (interrupted by ") + round.name +
                                 "( while finding the files)?: )?(sealed|opened) ([0-9,]+) "
                                 "files? \\([0-9,]+ bytes\\), refused 0(, ([0-9,]+)( found "
                                 "and)? not done)?\n");
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(run.err, summary, summaryForm)) << run.err;
    const bool interrupted = summary[1].matched;
    EXPECT_EQ(run.status, interrupted ? 128 + round.signal : 0) << run.err;
    EXPECT_EQ(summary[5].matched, interrupted);
    std::string doneText = summary[4];
    doneText.erase(std::remove(doneText.begin(), doneText.end(), ','), doneText.end());
    const int done = std::stoi(doneText);
    if (!interrupted) {
      EXPECT_EQ(done, kFiles);
    }

    int written = 0;
    for (int i = 0; i < kFiles; ++i) {
      const fs::path destination = Path("out/src/" + Numbered(i));
      const Bytes expected = ReadBytes(Path((round.seal ? "sealed/src/" : "src/") + Numbered(i)));
      if (!fs::exists(destination)) {
        EXPECT_FALSE(round.seal) << Numbered(i) << " is gone";
        continue;
      }
      const Bytes held = ReadBytes(destination);
      if (held == expected) {
        ++written;
      } else {
        EXPECT_TRUE(round.seal && held == old) << Numbered(i) << " holds neither old nor new bytes";
      }
    }
    EXPECT_EQ(written, done) << "the summary does not tell what was written";
    if (round.seal || written == kFiles) {
      EXPECT_EQ(Everything("out"), expectedNames);
    } else {
      for (const std::string& found : Everything("out")) {
        EXPECT_TRUE(expectedNames.count(found) == 1) << "a stray file: " << found;
      }
    }
  }
}

}  // namespace
