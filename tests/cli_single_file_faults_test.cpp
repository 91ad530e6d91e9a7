// The SOURCE DESTINATION form of seal and open when a call of the C library
// fails on the way, made to fail on demand by the fault-injection library
// preloaded into the command (tests/fault/fault.h). Whatever fails, the
// command says so in one line, exits with 1, leaves an old destination byte
// for byte as it was (or makes none), leaves no temporary beside it, and
// never names a destination whose bytes were not synced.

#include "cli_fixture.h"

namespace {

using namespace cli_testing;

// Ends any run that names a file: armed where the failure comes before the
// naming, so that a naming after it (after a failed sync, say) kills the
// command, and its status gives it away.
constexpr char kNoNaming[] =
    "call=linkat,nth=0,signal=9;call=renameat,nth=0,signal=9;call=renameat2,nth=0,signal=9";

// Every |key| in |text| replaced by |value|.
std::string Fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    for (size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

std::string CannotBeWritten(int error) {
  return std::string(refusal::kCannotBeWritten) + strerror(error);
}

class SingleFileFaultsTest : public CliTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_POSIX_COMMAND("fault injection by a preloaded library (LD_PRELOAD)");
#ifdef ENCRYPTION_FAULT_NO_PRELOAD
    GTEST_SKIP() << "the sanitizer's runtime, which must be preloaded first, was not found";
#endif
  }

  // The names in |folder| of the test folder ("" for itself), but the
  // command's captured streams.
  std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path(folder))) {
      names.insert(entry.path().filename());
    }
    return names;
  }
};

// What stands at the destination after a run.
enum class End {
  kAsBefore,  // the old bytes, or nothing where there was nothing
  kResult,    // the whole result
  kPlanted,   // the link that another party put there at the naming, and nothing else
};

// How the destination stood before the run: absent, absent with --force,
// or an old file replaced with --force.
enum Mode : unsigned { kNew = 1, kNewForced = 2, kOld = 4, kAnyMode = 7 };
// Where the file system has unnamed files (O_TMPFILE), and where it has not
// and the new file is made under a hidden name first.
enum Temporary : unsigned { kUnnamed = 1, kNamed = 2, kAnyTemporary = 3 };

// Every failure of the file form, into a new destination and over an old
// one, in the current folder and in another, with an unnamed temporary and
// with a named one.
TEST_F(SingleFileFaultsTest, EachFailureIsToldAndLeavesTheDestinationWholeOrAbsent) {
  const Bytes plain = RandomBytes(rng_, 3000), old = {'o', 'l', 'd', '!'};
  WriteBytes(Path("plain.txt"), plain);
  ASSERT_EQ(Command({"seal", "plain.txt", "sealed.bin"}).status, 0);
  const Bytes sealed = ReadBytes(Path("sealed.bin"));
  const Bytes victim = {'v', 'i', 'c', 't', 'i', 'm'};

  // {create}: the open that makes the new file; {source}, {dest}: the paths
  // as named on the command line; {folder}: the destination's folder, as
  // it is opened; {name}: the destination's last name.
  const std::string exists = std::string("{dest}: ") + refusal::kExists;
  const std::string linkReplacing = std::string("{dest}: ") + refusal::kLinkReplacing;
  const struct {
    const char* what;
    std::string rules;
    unsigned modes, temporaries;
    std::string message;        // "" for a run that succeeds
    std::string forcedMessage;  // for kNewForced, when it differs
    End end;
    bool names;  // a naming may come (is the failing call, or comes before it)
  } rows[] = {
      {"nothing fails", "", kAnyMode, kAnyTemporary, "", "", End::kResult, true},
      {"the source cannot be opened", "call=open,path={source},errno=EACCES", kAnyMode, kUnnamed,
       "{source}: " + std::string(strerror(EACCES)), "", End::kAsBefore, false},
      {"the source cannot be read", "call=read,path={source},errno=EIO", kAnyMode, kUnnamed,
       "{source}: " + std::string(strerror(EIO)), "", End::kAsBefore, false},
      {"the destination's folder cannot be opened", "call=openat,path={folder},errno=EIO", kAnyMode,
       kUnnamed, "{dest}: " + CannotBeWritten(EIO), "", End::kAsBefore, false},
      {"the new file cannot be made", "{create},errno=EIO", kAnyMode, kAnyTemporary,
       "{dest}: " + CannotBeWritten(EIO), "", End::kAsBefore, false},
      {"the folder takes no new file", "{create},errno=EACCES", kNew | kNewForced, kAnyTemporary,
       "{dest}: " + CannotBeWritten(EACCES), "", End::kAsBefore, false},
      // Where the folder takes no new file, an old destination is written
      // where it stands: a failure puts its old bytes back.
      {"in place: the old bytes cannot be read", "{create},errno=EACCES;call=pread,errno=EIO", kOld,
       kAnyTemporary, "{dest}: " + CannotBeWritten(EIO), "", End::kAsBefore, false},
      {"in place: the write fails", "{create},errno=EACCES;call=pwrite,errno=ENOSPC", kOld,
       kAnyTemporary, "{dest}: " + CannotBeWritten(ENOSPC), "", End::kAsBefore, false},
      {"in place: the sync fails", "{create},errno=EACCES;call=fsync,errno=EIO", kOld,
       kAnyTemporary, "{dest}: " + CannotBeWritten(EIO), "", End::kAsBefore, false},
      {"the write finds no space", "call=pwrite,errno=ENOSPC", kAnyMode, kAnyTemporary,
       "{dest}: " + CannotBeWritten(ENOSPC), "", End::kAsBefore, false},
      {"the write fails", "call=pwrite,errno=EIO", kAnyMode, kAnyTemporary,
       "{dest}: " + CannotBeWritten(EIO), "", End::kAsBefore, false},
      {"the new file's sync fails", "call=fsync,errno=EIO", kAnyMode, kAnyTemporary,
       "{dest}: " + CannotBeWritten(EIO), "", End::kAsBefore, false},
      // The old file's mode, set on the new one: only an old one has it.
      {"the mode cannot be set", "call=fchmod,errno=EPERM", kOld, kAnyTemporary,
       "{dest}: " + CannotBeWritten(EPERM), "", End::kAsBefore, false},
      {"a link appears at the naming", "call=linkat,path={name},symlink=victim>{dest}",
       kNew | kNewForced, kAnyTemporary, exists, linkReplacing, End::kPlanted, true},
      // For an old destination, the unnamed file is first linked under a
      // hidden name beside it.
      {"the link fails", "call=linkat,errno=EIO", kAnyMode, kUnnamed,
       "{dest}: " + CannotBeWritten(EIO), "", End::kAsBefore, true},
      // A named temporary whose link fails (no hard links here) is renamed
      // to a name that it may not replace.
      {"the link and the rename fail", "call=linkat,errno=EPERM;call=renameat2,errno=EIO",
       kNew | kNewForced, kNamed, "{dest}: " + CannotBeWritten(EIO), "", End::kAsBefore, true},
      {"the rename over the old file fails", "call=renameat,errno=EIO", kOld, kAnyTemporary,
       "{dest}: " + CannotBeWritten(EIO), "", End::kAsBefore, true},
      // The one failure after the naming: the result has its name, with
      // its bytes on the disk, but the name may not last a power loss.
      {"the folder's sync fails", "call=fsync,nth=2,errno=EIO", kAnyMode, kAnyTemporary,
       "{dest}: " + CannotBeWritten(EIO), "", End::kResult, true},
  };
  const struct {
    bool seal;
    const char* folder;  // the destination's, "" for the current one
  } forms[] = {{true, ""}, {false, "sub/"}};

  for (const auto& row : rows) {
    for (const auto& form : forms) {
      for (const Mode mode : {kNew, kNewForced, kOld}) {
        for (const Temporary temporary : {kUnnamed, kNamed}) {
          if ((row.modes & mode) == 0 || (row.temporaries & temporary) == 0) continue;
          const std::string source = form.seal ? "plain.txt" : "sealed.bin";
          const std::string dest = std::string(form.folder) + "result";
          SCOPED_TRACE(std::string(row.what) + "; " + (form.seal ? "seal into " : "open into ") +
                       dest +
                       (mode == kNew         ? ", new"
                        : mode == kNewForced ? ", new, --force"
                                             : ", over an old one") +
                       (temporary == kNamed ? ", no unnamed files" : ""));
          fs::remove_all(Path("sub"));
          fs::create_directory(Path("sub"));
          fs::remove(Path("result"));
          fs::remove(Path("victim"));
          WriteBytes(Path(std::string(form.folder) + "victim"), victim);
          if (mode == kOld) WriteBytes(Path(dest), old);

          const std::string create =
              temporary == kUnnamed ? "call=openat,tmpfile" : "call=openat,path=.encryption-";
          std::vector<std::string> rules;
          if (temporary == kNamed) rules.push_back("call=openat,tmpfile,errno=EOPNOTSUPP");
          if (!row.rules.empty()) {
            rules.push_back(Fill(row.rules, {{"{create}", create},
                                             {"{source}", source},
                                             {"{dest}", dest},
                                             {"{folder}", *form.folder ? "sub" : "."},
                                             {"{name}", "result"}}));
          }
          if (!row.names) rules.push_back(kNoNaming);
          CommandSetup setup;
          for (const std::string& rule : rules) setup.faults += rule + ";";
          std::vector<std::string> args = {form.seal ? "seal" : "open"};
          if (mode != kNew) args.push_back("--force");
          args.push_back(source);
          args.push_back(dest);
          const CommandRun run = Finish(Start(args, setup));

          const std::string message = Fill(
              mode == kNewForced && !row.forcedMessage.empty() ? row.forcedMessage : row.message,
              {{"{source}", source}, {"{dest}", dest}});
          EXPECT_EQ(run.status, message.empty() ? 0 : 1) << run.err;
          EXPECT_EQ(run.err, message.empty() ? "" : "encryption: " + message + "\n");
          EXPECT_EQ(run.out, "");

          const Bytes result = form.seal ? sealed : plain;
          switch (row.end) {
            case End::kResult:
              EXPECT_EQ(ReadBytes(Path(dest)), result);
              break;
            case End::kAsBefore:
              if (mode == kOld) {
                EXPECT_EQ(ReadBytes(Path(dest)), old) << "the old destination was changed";
              } else {
                EXPECT_FALSE(fs::exists(fs::symlink_status(Path(dest)))) << "a destination made";
              }
              break;
            case End::kPlanted:
              ASSERT_TRUE(fs::is_symlink(Path(dest)));
              EXPECT_EQ(fs::read_symlink(Path(dest)), "victim");
              break;
          }
          // Never written through the link, nor anything left beside the
          // destination.
          EXPECT_EQ(ReadBytes(Path(std::string(form.folder) + "victim")), victim);
          std::set<std::string> here = {"plain.txt", "sealed.bin", "sub"};
          std::set<std::string> there;
          const bool destination = mode == kOld || row.end != End::kAsBefore;
          if (destination) (*form.folder == '\0' ? here : there).insert("result");
          (*form.folder == '\0' ? here : there).insert("victim");
          EXPECT_EQ(NamesIn(""), here);
          EXPECT_EQ(NamesIn("sub"), there);
        }
      }
    }
  }
}

// The stream ends: standard input read whole before anything is written,
// and then written through the same writer as a file's result; standard
// output written as a stream, with no temporary and no naming.
TEST_F(SingleFileFaultsTest, StreamEndsTellTheirFailures) {
  const Bytes plain = RandomBytes(rng_, 2000), old = {'o', 'l', 'd'};
  WriteBytes(Path("plain.txt"), plain);
  const std::string text(plain.begin(), plain.end());
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string rules;
    bool input;     // |plain| on standard input
    bool oldThere;  // "result" holds |old| before the run
    std::string message;
  } cases[] = {
      {"standard input cannot be read",
       {"seal", "-", "result"},
       "call=read,path=pipe:,errno=EIO",
       true,
       false,
       std::string("standard input: ") + strerror(EIO)},
      {"its result's sync fails",
       {"seal", "-", "result"},
       "call=fsync,errno=EIO",
       true,
       false,
       "result: " + CannotBeWritten(EIO)},
      {"its result's write fails, over an old one",
       {"seal", "--force", "-", "result"},
       "call=pwrite,errno=ENOSPC",
       true,
       true,
       "result: " + CannotBeWritten(ENOSPC)},
      {"standard output finds no space",
       {"seal", "plain.txt", "-"},
       "call=write,path=.stdout,errno=ENOSPC",
       false,
       false,
       "standard output: " + CannotBeWritten(ENOSPC)},
      {"standard output fails",
       {"open", "-", "-"},
       "call=write,path=.stdout,errno=EIO",
       true,
       false,
       "standard output: " + CannotBeWritten(EIO)},
      // A device written as a stream, whose close reports a late failure
      // (as a network file system's does): the bytes may not have arrived.
      {"a device's close fails",
       {"seal", "plain.txt", "/dev/null"},
       "call=close,path=/dev/null,errno=EIO",
       false,
       false,
       "/dev/null: " + CannotBeWritten(EIO)},
  };
  ASSERT_EQ(Command({"seal", "plain.txt", "sealed.bin"}).status, 0);
  const Bytes sealed = ReadBytes(Path("sealed.bin"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("result"));
    if (c.oldThere) WriteBytes(Path("result"), old);
    CommandSetup setup;
    setup.faults = c.rules + ";" + kNoNaming;
    if (c.input)
      setup.input = c.args[0] == "open" ? std::string(sealed.begin(), sealed.end()) : text;
    const CommandRun run = Finish(Start(c.args, setup));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "encryption: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
    if (c.oldThere) {
      EXPECT_EQ(ReadBytes(Path("result")), old);
    }
    std::set<std::string> names = {"plain.txt", "sealed.bin"};
    if (c.oldThere) names.insert("result");
    EXPECT_EQ(NamesIn(""), names);
  }
}

}  // namespace
