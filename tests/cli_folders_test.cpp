// Runs over whole folders: what the walk finds, the links and the collisions
// in it, the sources refused, and how deep it goes.

#include "cli_fixture.h"

namespace {

using namespace cli_testing;

// A folder of good and refused files, sealed and opened in one run each.
TEST_F(CliTest, WholeFolders) {
  std::map<std::string, Bytes> files = {
      {"assets/a.txt", RandomBytes(rng_, 10)},
      {"assets/deep/b.bin", RandomBytes(rng_, 5000)},
      {"assets/deep/deeper/c", RandomBytes(rng_, 0)},
      {"assets/d", RandomBytes(rng_, kLargestSource)},
      {"loose.dat", RandomBytes(rng_, 77)},
  };
  for (const auto& [name, content] : files) WriteBytes(Path(name), content);
  WriteBytes(Path("assets/deep/too-large"), RandomBytes(rng_, 20000));

  const CommandRun seal = Command({"seal", "--out", "sealed", "assets", "loose.dat"});
  EXPECT_RUN(seal, 1, std::string("refused assets/deep/too-large: ") + refusal::kTooLargeToSeal);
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
  SKIP_UNDER_WINE(
      "Wine shows a link to a file as the file it names, and a dangling one as nothing");
  const Bytes secret = RandomBytes(rng_, 30);
  WriteBytes(Path("outside/target"), secret);
  WriteBytes(Path("tree/plain"), RandomBytes(rng_, 20));
  fs::create_symlink(Path("outside/target"), Path("tree/link"));
  fs::create_symlink(Path("outside"), Path("tree/folder-link"));
  WriteBytes(Path("other/plain"), RandomBytes(rng_, 10));
  fs::create_symlink(Path("outside/target"), Path("named-link"));
  fs::create_symlink(Path("outside"), Path("named-folder-link"));

  const CommandRun run = Command({"seal", "--out", "sealed", "tree", "other/plain", "tree/plain"});
  EXPECT_RUN(run, 1, std::string("refused tree/link: ") + refusal::kLinkNotFollowed);
  EXPECT_NE(run.err.find(std::string("refused tree/folder-link: ") + refusal::kLinkToFolder),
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
  EXPECT_RUN(verify, 1, std::string("tree/link: ") + refusal::kLinkNotFollowed);

  const CommandRun followed = Command({"seal", "--follow-links", "--out", "followed", "tree"});
  EXPECT_RUN(followed, 1, std::string("refused tree/folder-link: ") + refusal::kLinkToFolder);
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
  SKIP_UNDER_WINE(
      "Wine shows a link to a file as the file it names, and a dangling one as nothing");
  const struct {
    const char* name;
    std::vector<std::string> sources;
    std::function<void()> setup;
    const char* destination;         // under the output folder
    std::optional<uintmax_t> holds;  // the sealed size there; nullopt: absent
    std::vector<std::string> refused;
  } cases[] = {
      {"a missing file",
       {"a/x", "b/x"},
       [] {},
       "x",
       SealedSize(10),
       {std::string("a/x: ") + refusal::kNoSuchFile}},
      {"a link to nothing",
       {"l/x", "b/x"},
       [this] { fs::create_symlink("nowhere", Path("l/x")); },
       "x",
       SealedSize(10),
       {std::string("l/x: ") + refusal::kNoSuchFile}},
      {"a path through a file",
       {"f/x", "b/x"},
       [this] { WriteBytes(Path("f"), RandomBytes(rng_, 5)); },
       "x",
       SealedSize(10),
       {std::string("f/x: ") + refusal::kNoSuchFile}},
      {"a loop of links",
       {"loop/x", "b/x"},
       [this] { fs::create_symlink("loop", Path("loop")); },
       "x",
       SealedSize(10),
       {std::string("loop/x: ") + refusal::kNoSuchFile}},
      {"a link in a walked folder",
       {"a/t", "b/t"},
       [this] { fs::create_symlink(Path("outside/target"), Path("a/t/x")); },
       "t/x",
       SealedSize(10),
       {std::string("a/t/x: ") + refusal::kLinkNotFollowed}},
      {"a link to a folder in a walked folder",
       {"a/t", "b/t"},
       [this] { fs::create_directory_symlink(Path("outside"), Path("a/t/x")); },
       "t/x",
       SealedSize(10),
       {std::string("a/t/x: ") + refusal::kLinkToFolder}},
      {"a file refused only when read",
       {"big/x", "b/x"},
       [this] { WriteBytes(Path("big/x"), RandomBytes(rng_, 20000)); },
       "x",
       std::nullopt,
       {std::string("big/x: ") + refusal::kTooLargeToSeal,
        "b/x: has the same destination as big/x"}},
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

// Folders nested a thousand deep: refused below the limit, promptly, and
// every file above it done.
TEST_F(CliTest, DeepFoldersAreRefused) {
  constexpr int kLevels = 1000, kDeepest = kDeepestFolder;
  std::string folder = "d";
  for (int level = 0; level < kLevels; ++level) {
    WriteBytes(Path(folder + "/f"), {static_cast<uint8_t>(level)});
    folder += "/d";
  }
  // The folder named and every level down to the deepest: a file each.
  const std::string above = std::to_string(kDeepest + 1);
  const CommandRun seal = Command({"seal", "--out", "out", "d"});
  EXPECT_RUN(seal, 1, refusal::FolderTooDeep(kDeepestFolder));
  EXPECT_NE(seal.err.find("sealed " + above + " files (" + above + " bytes), refused 1\n"),
            std::string::npos)
      << seal.err.substr(seal.err.size() > 300 ? seal.err.size() - 300 : 0);
  std::string done = "out/d";
  for (int level = 0; level <= kDeepest; ++level, done += "/d") {
    ASSERT_EQ(fs::file_size(Path(done + "/f")), SealedSize(1)) << level;
  }
  EXPECT_FALSE(fs::exists(Path(done))) << "a folder below the limit was made";

  const CommandRun verify = Command({"verify", "out/d"});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_NE(verify.out.find(above + " of " + above + " files open under this key"),
            std::string::npos);
  EXPECT_RUN(Command({"verify", "d"}), 1, refusal::FolderTooDeep(kDeepestFolder));
}

}  // namespace
