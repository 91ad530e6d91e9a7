// Nothing is written outside the output folder, and nothing in it is taken
// up as a source: links inside it, paths named inside it, and swaps for
// links while a run goes on. (Destinations that appear late: in
// cli_folder_faults_test.cpp, made at the very naming.)

#include "cli_fixture.h"

namespace {

using namespace cli_testing;

// Nothing is written outside the output folder: a link inside it, where a
// folder or the file itself is, is refused, with or without --force. The
// output folder's own path is named on the command line, and followed.
TEST_F(CliTest, OutputFolderIsAFence) {
  const Bytes precious = {'k', 'e', 'e', 'p'};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::function<void()> setup;
    std::optional<std::string> message;  // none: it succeeds
    bool linkToAFile;                    // which Wine shows a Windows program as the file it names
  } cases[] = {
      {"a link in place of a folder",
       {"seal", "--out", "out", "assets"},
       [this] {
         fs::create_directories(Path("out"));
         fs::create_symlink(Path("outside"), Path("out/assets"));
       },
       std::string("refused out/assets: ") + refusal::kLinkInOutput,
       false},
      {"a link deeper down",
       {"seal", "--force", "--out", "out", "assets"},
       [this] {
         fs::create_directories(Path("out/assets"));
         fs::create_symlink(Path("outside"), Path("out/assets/deep"));
       },
       std::string("refused out/assets/deep: ") + refusal::kLinkInOutput,
       false},
      {"a destination that is a link, with --force",
       {"seal", "--force", "--out", "out", "assets"},
       [this] {
         fs::create_directories(Path("out/assets"));
         fs::create_symlink("../../outside/precious.txt", Path("out/assets/f1"));
       },
       std::string("refused out/assets/f1: ") + refusal::kLinkInOutput,
       true},
      {"a destination that is a link, without --force",
       {"open", "--out", "out", "sealed/assets"},
       [this] {
         fs::create_directories(Path("out/assets"));
         fs::create_symlink("../../outside/precious.txt", Path("out/assets/f1"));
       },
       std::string("refused out/assets/f1: ") + refusal::kLinkInOutput,
       true},
      {"a file in place of a folder",
       {"seal", "--out", "out", "assets"},
       [this] { WriteBytes(Path("out/assets"), {}); },
       std::string("refused out/assets: ") + refusal::kIsNotFolder,
       false},
      {"the output folder itself is a link",
       {"seal", "--out", "out", "assets"},
       [this] {
         fs::create_directories(Path("real-out"));
         fs::create_symlink("real-out", Path("out"));
       },
       std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.linkToAFile && command_under_test::WindowsCommand()) continue;
    Clear();
    WriteBytes(Path("assets/f1"), RandomBytes(rng_, 10));
    WriteBytes(Path("assets/deep/f2"), RandomBytes(rng_, 20));
    WriteBytes(Path("outside/precious.txt"), precious);
    ASSERT_EQ(Command({"seal", "--out", "sealed", "assets"}).status, 0);
    c.setup();
    const std::set<std::string> outside = Everything("outside");

    const CommandRun run = Command(c.args);
    if (!c.message) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(fs::file_size(Path("real-out/assets/deep/f2")), SealedSize(20));
    } else {
      EXPECT_RUN(run, 1, *c.message);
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
  SKIP_UNDER_WINE("Wine shows a link to a file as the file it names");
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

}  // namespace
