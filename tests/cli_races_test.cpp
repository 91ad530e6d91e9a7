// The encryption command when what it named changes under it, a call
// fails, or memory runs out, at a chosen call: the swap or the failure is
// made by the fault-injection library preloaded into it (after a
// sanitizer's runtime, in a sanitizer build), and memory runs out at the
// chosen allocation, on every run.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "cli_fixture.h"

namespace {

using namespace cli_testing;

class CliRacesTest : public CliTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_POSIX_COMMAND("fault injection by a preloaded library (LD_PRELOAD)");
#ifdef ENCRYPTION_FAULT_NO_PRELOAD
    GTEST_SKIP() << "the sanitizer's runtime, which must be preloaded first, was not found";
#endif
  }

  // Runs the command with |rules| preloaded.
  CommandRun Faulted(const std::vector<std::string>& args, const std::string& rules) {
    CommandSetup setup;
    setup.faults = rules;
    return Finish(Start(args, setup));
  }
};

// A named pipe given as the DESTINATION is opened last, once its reader
// comes; a file that takes the pipe's name by then is no stream, and is
// neither overwritten where it stands nor replaced, with or without
// --force: the stream named is gone, and the file never was asked for.
TEST_F(CliRacesTest, AStreamDestinationSwappedForAFileIsLeftAlone) {
  const Bytes precious = RandomBytes(rng_, 3000), data = RandomBytes(rng_, 100);
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "no --force");
    Clear();
    WriteBytes(Path("data"), data);
    WriteBytes(Path("precious"), precious);
    ASSERT_EQ(mkfifo(Path("named-pipe").c_str(), 0600), 0) << strerror(errno);
    std::vector<std::string> args = {"seal", "data", "named-pipe"};
    if (force) args.insert(args.begin() + 1, "--force");
    // Swapped as the command opens the pipe's name: the name then holds the
    // file, and the pipe goes where the file was.
    const CommandRun run = Faulted(args, "call=open,path=named-pipe,exchange=named-pipe>precious");
    ASSERT_TRUE(fs::is_fifo(Path("precious"))) << "the swap was not made";
    EXPECT_RUN(run, 1, std::string("named-pipe: ") + refusal::kNoLongerStream);
    EXPECT_EQ(ReadBytes(Path("named-pipe")), precious);
    EXPECT_EQ(Everything("."), (std::set<std::string>{"data", "named-pipe", "precious"}));
  }
}

// A DESTINATION whose folder takes no new file can only be written where it
// stands; one with other hard links, which would all change with it, is
// refused, and told for what it is, not as a link that took its place.
TEST_F(CliRacesTest, AHardLinkedDestinationInAFolderThatTakesNoFileIsTold) {
  const Bytes old = RandomBytes(rng_, 500);
  WriteBytes(Path("data"), RandomBytes(rng_, 100));
  WriteBytes(Path("destination"), old);
  fs::create_hard_link(Path("destination"), Path("other-name"));
  const CommandRun run =
      Faulted({"seal", "--force", "data", "destination"}, "call=openat,tmpfile,errno=EACCES");
  EXPECT_RUN(run, 1, std::string("destination: ") + refusal::kHardLinked);
  EXPECT_EQ(ReadBytes(Path("destination")), old);
  EXPECT_EQ(ReadBytes(Path("other-name")), old);
}

// Memory that runs out for the workers, at the buffer that a file is read
// into: the file cannot be refused either (its message cannot be made), so
// the run ends at once, told, with status 1, as a kill would end it: no
// SIGABRT and no core, and no destination that is not whole.
TEST_F(CliRacesTest, MemoryRunningOutEndsTheRunTold) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator comes first: no stand-in for malloc is reached";
#endif
  for (int i = 0; i < 40; ++i) WriteBytes(Path("src/" + Numbered(i)), RandomBytes(rng_, 100));
  CommandSetup setup;
  setup.environment = {std::string("LD_PRELOAD=") + ENCRYPTION_ALLOC_FAULT_PRELOAD,
                       "ENCRYPTION_ALLOC_FAULT=" + std::to_string(kLargestSource)};
  // Told once, however many workers run out together (most runs of four
  // workers have more than one do so).
  for (int round = 0; round < 5; ++round) {
    fs::remove_all(Path("out"));
    const CommandRun run = Finish(Start({"seal", "-j", "4", "--out", "out", "src"}, setup));
    EXPECT_RUN(run, 1, "encryption: out of memory: stopped at once");
    const std::string line = "out of memory";
    size_t told = 0;
    for (size_t at = run.err.find(line); at != std::string::npos; at = run.err.find(line, at + 1)) {
      ++told;
    }
    EXPECT_EQ(told, 1u) << run.err;
    // Whatever was named before is whole; nothing else is there.
    for (const auto& [name, hex] : Contents("out")) {
      EXPECT_EQ(hex.size(), 2 * SealedSize(100)) << name;
      EXPECT_EQ(name.find(".encryption-"), std::string::npos) << name;
    }
  }
}

}  // namespace
