// The --json report: the JSON string writer on a table of bytes, the
// nearest command for a mistyped one, and the command's lines read back by
// a strict reader (json_lines.h), each line on its own, for folder runs,
// verify and the SOURCE DESTINATION form.

#include <stdio.h>

#include <functional>
#include <random>

#include "cli/json.h"
#include "cli/json_report.h"
#include "cli/refusals.h"
#include "cli/suggestion.h"
#include "cli_fixture.h"
#include "json_lines.h"

namespace {

using namespace cli_testing;
using json_lines::Flag;
using json_lines::Number;
using json_lines::Object;
using json_lines::Text;

TEST(JsonStringTest, EscapesWhatJsonMustAndKeepsValidUtf8) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"", "\"\""},
      {"plain/path.dat", "\"plain/path.dat\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"/", "\"/\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"\x1b[2J", "\"\\u001b[2J\""},
      {" ~", "\" ~\""},
      // Valid UTF-8, two, three and four bytes long, and the largest of each.
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe2\x82\xac \xf0\x9f\x94\x91", "\"\xe2\x82\xac \xf0\x9f\x94\x91\""},
      {"\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\"\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf\""},
      // Not UTF-8: one replacement for each byte.
      {"bad\xff", "\"bad\\ufffd\""},
      {"\x80x", "\"\\ufffdx\""},
      {"cut\xc3", "\"cut\\ufffd\""},
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // an overlong '/'
      {"\xc1\xbf", "\"\\ufffd\\ufffd\""},                        // overlong
      {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},             // overlong, three bytes
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
      {"\xf5\x80", "\"\\ufffd\\ufffd\""},
      {"\xc3\x28", "\"\\ufffd(\""},  // a lead byte and no continuation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonString(c.text), c.json);
    EXPECT_TRUE(json_lines::DecodeString(JsonString(c.text))) << "not JSON";
  }
}

// Any bytes at all make a JSON string that reads back; valid UTF-8 reads
// back as the same bytes.
TEST(JsonStringTest, AnyBytesMakeValidJson) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text(rng() % 12, '\0');
    for (char& c : text) c = static_cast<char>(rng() % 256);
    const std::optional<std::string> read = json_lines::DecodeString(JsonString(text));
    ASSERT_TRUE(read) << JsonString(text);
    if (read->find("\xef\xbf\xbd") == std::string::npos) {
      EXPECT_EQ(*read, text) << JsonString(text);
    }
  }
  for (int byte = 0; byte < 0x80; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    EXPECT_EQ(json_lines::DecodeString(JsonString(text)), text) << byte;
  }
}

TEST(JsonStringTest, ObjectsHoldTheirMembersInOrder) {
  JsonObject object;
  object.String("path", "a\nb").Number("bytes", uintmax_t{18446744073709551615u});
  object.Bool("dry_run", true).Bool("folder", false);
  EXPECT_EQ(
      object.Text(),
      "{\"path\":\"a\\nb\",\"bytes\":18446744073709551615,\"dry_run\":true,\"folder\":false}");
  EXPECT_EQ(JsonObject().Text(), "{}");
}

// Each call of a run's report, as its line: the members in their order,
// the results' words, the reason of a refusal with its path taken off only
// when the message starts with it, "dry_run" on every line of a dry run.
TEST(JsonReportTest, EachCallIsItsLine) {
  const auto lines = [](bool dryRun, const std::function<void(JsonReport*)>& calls) {
    ReportOptions options;
    options.json = true;
    options.dryRun = dryRun;
    JsonReport report(Action::kOpen, options, nullptr);
    testing::internal::CaptureStdout();
    calls(&report);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  };
  const std::string file = R"j({"type":"file","action":"open",)j";
  EXPECT_EQ(
      lines(false,
            [](JsonReport* r) {
              r->Found(9, true);
              r->Done({"s/a", "o/s/a", 12, false});
              r->Done({"s/b", "o/s/b", 0, true});
              r->Done({"s/c", "", 5, false});
              r->Skipped("s/d", "o/s/d", Skip::kExists);
              r->Skipped("s/e", "o/s/e", Skip::kUpToDate);
              r->Skipped("s/f~tmp", "", Skip::kTemporaryName);
              r->Excluded("s/g.log");
              r->Removed("o/s/old", false);
              r->Removed("o/s/gone", true);
              r->Refused("s/h", "s/h: not a sealed file", Refusal::kDoesNotOpen);
              r->Refused("s/h2", "s/h: unlike the source", Refusal::kOther);
              r->Refused("s/i", "o/s: cannot make the folder: EACCES (for s/i)", Refusal::kOther);
            }),
      file +
          R"j("path":"s/a","result":"done","destination":"o/s/a","bytes":12})j"
          "\n" +
          file +
          R"j("path":"s/b","result":"replaced","destination":"o/s/b","bytes":0})j"
          "\n" +
          file +
          R"j("path":"s/c","result":"done","bytes":5})j"
          "\n" +
          file +
          R"j("path":"s/d","result":"skipped","destination":"o/s/d","reason":"already exists"})j"
          "\n" +
          file +
          R"j("path":"s/e","result":"up_to_date","destination":"o/s/e","reason":"up to date"})j"
          "\n" +
          file +
          R"j("path":"s/f~tmp","result":"skipped","reason":"named like the command's temporary files"})j"
          "\n" +
          file +
          R"j("path":"s/g.log","result":"excluded"})j"
          "\n" +
          file +
          R"j("path":"o/s/old","result":"removed"})j"
          "\n" +
          file +
          R"j("path":"o/s/gone","result":"removed","folder":true})j"
          "\n" +
          file +
          R"j("path":"s/h","result":"refused","reason":"not a sealed file"})j"
          "\n" +
          file +
          R"j("path":"s/h2","result":"refused","reason":"s/h: unlike the source"})j"
          "\n" +
          file +
          R"j("path":"s/i","result":"refused","reason":"o/s: cannot make the folder: EACCES (for s/i)"})j"
          "\n");

  FolderRunResult result;
  result.found = 20;
  result.done = 3;
  result.skipped = 2;
  result.upToDate = 1;
  result.excluded = 4;
  result.removed = 5;
  result.refused = 6;
  result.bytes = 1234;
  EXPECT_EQ(lines(true,
                  [&](JsonReport* r) {
                    r->Done({"a", "o/a", 1, false});
                    r->Finish(result, 1);
                  }),
            file + R"j("path":"a","result":"done","dry_run":true,"destination":"o/a","bytes":1})j"
                   "\n"
                   R"j({"type":"summary","action":"open","found":20,"done":3,"skipped":2,)j"
                   R"j("up_to_date":1,"excluded":4,"removed":5,"refused":6,"not_done":4,)j"
                   R"j("bytes":1234,"dry_run":true,"status":1})j"
                   "\n");
  result.fatal = "o: the results may not all be on the disk: EIO";
  result.found = 1;  // fewer found than told of: none left
  const std::string fatal = lines(false, [&](JsonReport* r) { r->Finish(result, 1); });
  EXPECT_NE(fatal.find(R"j("not_done":0,)j"), std::string::npos) << fatal;
  EXPECT_NE(fatal.find(R"j("fatal":"o: the results may not all be on the disk: EIO","status":1})j"),
            std::string::npos)
      << fatal;
}

TEST(SuggestionTest, TheNearestCommandOrNone) {
  const std::vector<std::string> names = {"seal", "open", "verify", "keygen", "help"};
  const struct {
    const char* word;
    const char* meant;  // "" for none
  } cases[] = {
      {"encrypt", "seal"},
      {"enc", "seal"},
      {"ENCRYPT", "seal"},
      {"decrypt", "open"},
      {"dec", "open"},
      {"check", "verify"},
      {"sael", "seal"},
      {"seel", "seal"},
      {"seals", "seal"},
      {"sea", "seal"},
      {"Seal", "seal"},
      {"opne", "open"},
      {"oepn", "open"},
      {"verfy", "verify"},
      {"verifyy", "verify"},
      {"vreify", "verify"},
      {"keygne", "keygen"},
      {"keyge", "keygen"},
      {"hlep", "help"},
      {"hepl", "help"},
      {"frobnicate", ""},
      {"x", ""},
      {"op", ""},
      {"ver", ""},
      {"", ""},
      {"sign", ""},
      {"list", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Suggestion(c.word, names), c.meant) << c.word;
  }
  // A word of another tool is offered only as a command that there is.
  EXPECT_EQ(Suggestion("encrypt", {"open", "verify"}), "");
}

// The command, on an unknown command: the nearest one in the message, the
// usage, exit status 2; as a command and after help.
TEST_F(CliTest, AnUnknownCommandNamesTheNearest) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"encrypt", "a", "b"}, "unknown command encrypt (did you mean seal?)\n"},
      {{"decrypt"}, "unknown command decrypt (did you mean open?)\n"},
      {{"check", "x"}, "unknown command check (did you mean verify?)\n"},
      {{"verfiy", "x"}, "unknown command verfiy (did you mean verify?)\n"},
      {{"help", "sael"}, "unknown command sael (did you mean seal?)\n"},
      {{"frobnicate"}, "unknown command frobnicate\n"},
  };
  for (const auto& c : cases) {
    const CommandRun run = Command(c.args);
    EXPECT_RUN(run, 2, std::string("encryption: ") + c.message);
    EXPECT_NE(run.err.find("usage: encryption"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The lines of |run|'s standard output, every one an object; the last the
// summary, whose status is the run's. Fails the test when they are not.
std::vector<Object> JsonLines(const CommandRun& run) {
  std::string error;
  const auto objects = json_lines::ReadLines(run.out, &error);
  if (!objects) {
    ADD_FAILURE() << error;
    return {};
  }
  if (objects->empty() || Text(objects->back(), "type") != "summary") {
    ADD_FAILURE() << "no summary last: " << run.out;
    return *objects;
  }
  for (size_t i = 0; i + 1 < objects->size(); ++i) {
    EXPECT_EQ(Text((*objects)[i], "type"), "file") << run.out;
  }
  EXPECT_EQ(Number(objects->back(), "status"), static_cast<uint64_t>(run.status)) << run.out;
  return *objects;
}

// The object whose path is |path|, or an empty one.
Object FileObject(const std::vector<Object>& objects, const std::string& path) {
  for (const Object& object : objects) {
    if (Text(object, "path") == path) return object;
  }
  ADD_FAILURE() << "no object for " << path;
  return {};
}

// A folder run: an object for each file, done or refused, with the names
// as the messages show them (escapes for the bytes a terminal would act on
// or that are not UTF-8), and the human report unchanged, on standard error
// alone; then again over the results with --skip-existing.
TEST_F(CliTest, JsonLinesOfAFolderRun) {
  SKIP_UNLESS_POSIX_COMMAND("names that Windows does not take, and links");
  const struct {
    std::string name;  // under src/
    std::string shown;
    size_t size;
  } files[] = {
      {"plain.dat", "src/plain.dat", 3},
      {"quote\"and\\back", "src/quote\"and\\\\back", 5},
      {"tab\tnew\nline", "src/tab\\tnew\\nline", 7},
      {"caf\xc3\xa9", "src/caf\xc3\xa9", 4},
      {"bad\xff", "src/bad\\377", 6},
      {"esc\x1b[2J", "src/esc\\033[2J", 2},
  };
  for (const auto& f : files) WriteBytes(Path("src/" + f.name), Bytes(f.size, 'x'));
  fs::create_symlink("plain.dat", Path("src/link"));

  const CommandRun plain = Command({"seal", "--out", "plain", "src"});
  const CommandRun run = Command({"seal", "--json", "--out", "out", "src"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, plain.err) << "the human report changed";
  const std::vector<Object> objects = JsonLines(run);
  ASSERT_EQ(objects.size(), std::size(files) + 2) << run.out;
  uint64_t bytes = 0;
  for (const auto& f : files) {
    SCOPED_TRACE(f.shown);
    const Object object = FileObject(objects, f.shown);
    EXPECT_EQ(Text(object, "action"), "seal");
    EXPECT_EQ(Text(object, "result"), "done");
    EXPECT_EQ(Text(object, "destination"), "out/" + f.shown);
    EXPECT_EQ(Number(object, "bytes"), f.size);
    EXPECT_EQ(object.count("reason"), 0u);
    EXPECT_EQ(object.count("dry_run"), 0u);
    bytes += f.size;
  }
  const Object link = FileObject(objects, "src/link");
  EXPECT_EQ(Text(link, "result"), "refused");
  EXPECT_EQ(Text(link, "reason"), refusal::kLinkNotFollowed);
  EXPECT_EQ(link.count("destination"), 0u);
  const Object& summary = objects.back();
  EXPECT_EQ(Text(summary, "action"), "seal");
  EXPECT_EQ(Number(summary, "found"), std::size(files) + 1);
  EXPECT_EQ(Number(summary, "done"), std::size(files));
  EXPECT_EQ(Number(summary, "refused"), 1u);
  EXPECT_EQ(Number(summary, "skipped"), 0u);
  EXPECT_EQ(Number(summary, "not_done"), 0u);
  EXPECT_EQ(Number(summary, "bytes"), bytes);
  for (const char* absent : {"interrupted_by", "fatal", "dry_run"}) {
    EXPECT_EQ(summary.count(absent), 0u) << absent;
  }

  // Again over the results: each left as it is, skipped, with why.
  const CommandRun again = Command({"seal", "--json", "--skip-existing", "--out", "out", "src"});
  const std::vector<Object> skipped = JsonLines(again);
  ASSERT_EQ(skipped.size(), std::size(files) + 2) << again.out;
  const Object object = FileObject(skipped, "src/bad\\377");
  EXPECT_EQ(Text(object, "result"), "skipped");
  EXPECT_EQ(Text(object, "reason"), "already exists");
  EXPECT_EQ(Text(object, "destination"), "out/src/bad\\377");
  EXPECT_EQ(Number(skipped.back(), "skipped"), std::size(files));
  EXPECT_EQ(Number(skipped.back(), "done"), 0u);
}

// A refusal that names another path than the source's keeps the whole
// message as its reason: here the folder that cannot be made for it.
TEST_F(CliTest, JsonReasonNamingAnotherPath) {
  WriteBytes(Path("src/a"), {1});
  WriteBytes(Path("out/src"), {2});  // a file where the folder for src/a goes
  const CommandRun run = Command({"seal", "--json", "--out", "out", "src"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<Object> objects = JsonLines(run);
  ASSERT_EQ(objects.size(), 2u) << run.out;
  EXPECT_EQ(Text(objects[0], "path"), "src/a");
  EXPECT_EQ(Text(objects[0], "result"), "refused");
  const std::string reason = Text(objects[0], "reason");
  EXPECT_EQ(reason.rfind("out/src: ", 0), 0u) << reason;
  EXPECT_NE(run.err.find("refused " + reason + "\n"), std::string::npos) << run.err;
}

// verify: standard output holds the JSON lines alone; the lines for the
// files that open are not told on standard error, where the summary goes.
TEST_F(CliTest, JsonLinesOfVerify) {
  for (const char* name : {"src/a", "src/b", "src/c"}) WriteBytes(Path(name), Bytes(10, 'v'));
  ASSERT_EQ(Command({"seal", "--out", "sealed", "src"}).status, 0);
  WriteBytes(Path("sealed/src/b"), Bytes(32, 0));
  const CommandRun run = Command({"verify", "--json", "-j", "1", "sealed"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<Object> objects = JsonLines(run);
  ASSERT_EQ(objects.size(), 4u) << run.out;
  EXPECT_EQ(Text(objects[0], "path"), "sealed/src/a");
  EXPECT_EQ(Text(objects[0], "action"), "verify");
  EXPECT_EQ(Text(objects[0], "result"), "done");
  EXPECT_EQ(Number(objects[0], "bytes"), 10u);
  EXPECT_EQ(objects[0].count("destination"), 0u);
  EXPECT_EQ(Text(objects[1], "path"), "sealed/src/b");
  EXPECT_EQ(Text(objects[1], "result"), "refused");
  EXPECT_EQ(Text(objects[1], "reason"), refusal::kNotSealed);
  EXPECT_EQ(Number(objects[3], "done"), 2u);
  EXPECT_EQ(Number(objects[3], "refused"), 1u);
  EXPECT_EQ(Number(objects[3], "bytes"), 20u);
  EXPECT_EQ(run.err, std::string("encryption: sealed/src/b: ") + refusal::kNotSealed +
                         "\nencryption: 2 of 3 files open under this key\n");
}

// The SOURCE DESTINATION form, and verify of standard input: the file's
// object and the summary; the standard streams are "-". Standard output
// as the DESTINATION would take the lines among the bytes: a usage error.
TEST_F(CliTest, JsonLinesOfOneFile) {
  WriteBytes(Path("plain"), {1, 2, 3});
  ASSERT_EQ(Command({"seal", "plain", "ref.sealed"}).status, 0);
  const std::string sealed = Slurp(Path("ref.sealed"));
  const std::string exists =
      "kept.sealed: already exists (use --force, --skip-existing or --update)";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> input;
    const char* path;
    const char* result;
    const char* destination;  // nullptr: none
    std::optional<uint64_t> bytes;
    std::string reason;  // empty: none
  } cases[] = {
      {"a new file", {"seal", "plain", "kept.sealed"}, {}, "plain", "done", "kept.sealed", 3, ""},
      {"one that exists",
       {"seal", "plain", "kept.sealed"},
       {},
       "plain",
       "refused",
       nullptr,
       {},
       exists},
      {"--force",
       {"seal", "--force", "plain", "kept.sealed"},
       {},
       "plain",
       "replaced",
       "kept.sealed",
       3,
       ""},
      {"--skip-existing",
       {"seal", "--skip-existing", "plain", "kept.sealed"},
       {},
       "plain",
       "skipped",
       "kept.sealed",
       {},
       "already exists"},
      {"no source",
       {"seal", "missing", "new.sealed"},
       {},
       "missing",
       "refused",
       nullptr,
       {},
       refusal::kNoSuchFile},
      {"not sealed",
       {"open", "plain", "opened"},
       {},
       "plain",
       "refused",
       nullptr,
       {},
       refusal::kNotSealed},
      // The source's size when sealing, not the sealed file's.
      {"sealing standard input",
       {"seal", "-", "in.sealed"},
       std::string("\1\2\3\4"),
       "-",
       "done",
       "in.sealed",
       4,
       ""},
      {"standard input", {"open", "-", "opened"}, sealed, "-", "done", "opened", 3, ""},
      {"verify -", {"verify", "-"}, sealed, "-", "done", nullptr, 3, ""},
      {"verify - of plain bytes",
       {"verify", "-"},
       std::string(32, 'p'),
       "-",
       "refused",
       nullptr,
       {},
       refusal::kNotSealed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, "--json");
    CommandSetup setup;
    setup.input = c.input;
    const CommandRun run = Finish(Start(args, setup));
    const std::vector<Object> objects = JsonLines(run);
    ASSERT_EQ(objects.size(), 2u) << run.out;
    const Object& file = objects[0];
    EXPECT_EQ(Text(file, "action"), args[0]);
    EXPECT_EQ(Text(file, "path"), c.path);
    EXPECT_EQ(Text(file, "result"), c.result);
    EXPECT_EQ(Text(file, "destination"), c.destination != nullptr ? c.destination : "(none)");
    EXPECT_EQ(Number(file, "bytes"), c.bytes);
    EXPECT_EQ(Text(file, "reason"), c.reason.empty() ? "(none)" : c.reason);
    const bool refused = std::string(c.result) == "refused";
    EXPECT_EQ(run.status, refused ? 1 : 0) << run.err;
    EXPECT_EQ(Number(objects[1], "found"), 1u);
    EXPECT_EQ(Number(objects[1], "refused"), refused ? 1u : 0u);
    EXPECT_EQ(Number(objects[1], "bytes"), c.bytes.value_or(0));
    // Standard error tells what went wrong, and nothing else of a file done.
    EXPECT_EQ(run.err.empty(), !refused && std::string(c.result) != "skipped") << run.err;
  }
  const CommandRun mixed = Command({"open", "--json", "ref.sealed", "-"});
  EXPECT_RUN(mixed, 2, "--json writes its lines to standard output");
  EXPECT_EQ(mixed.out, "");
}

// The lines of -v and -n for the one file go to standard error with
// --json, as those of a folder run do: standard output holds the JSON
// lines alone.
TEST_F(CliTest, JsonLeavesStandardOutputToItsLinesForOneFile) {
  WriteBytes(Path("plain"), {1, 2, 3});
  ASSERT_EQ(Command({"seal", "plain", "kept.sealed"}).status, 0);  // newer than plain
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"seal", "-v", "--force", "plain", "kept.sealed"}, "replaced plain -> kept.sealed"},
      {{"seal", "-n", "plain", "new.sealed"}, "would seal plain -> new.sealed"},
      {{"seal", "-n", "--skip-existing", "plain", "kept.sealed"},
       "would skip kept.sealed (exists)"},
      {{"seal", "-u", "-v", "plain", "kept.sealed"}, "up to date kept.sealed"},
      {{"seal", "-u", "-n", "plain", "kept.sealed"}, "would skip kept.sealed (up to date)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = c.args;
    const CommandRun human = Command(args);
    EXPECT_EQ(human.status, 0) << human.err;
    EXPECT_EQ(human.out, std::string(c.line) + "\n");
    args.insert(args.begin() + 1, "--json");
    const CommandRun run = Command(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(JsonLines(run).size(), 2u) << run.out;
    EXPECT_EQ(run.err, std::string(c.line) + "\n");
  }
  EXPECT_FALSE(fs::exists(Path("new.sealed")));
}

}  // namespace
