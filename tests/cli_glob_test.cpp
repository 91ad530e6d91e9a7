// The glob patterns of --exclude, and the rules that say which of them
// match a name and which a path, in the process.

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cli/exclusions.h"
#include "cli/glob.h"
#include "test_support.h"

namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(GlobTest, MatchesAsTheShellDoes) {
  const GlobCase cases[] = {
      // Literal bytes, the whole text or nothing.
      {"a.txt", "a.txt", true},
      {"a.txt", "a.txt2", false},
      {"a.txt", "xa.txt", false},
      {"", "", true},
      {"", "a", false},
      // "*": any run, the empty one included, but never across a "/".
      {"*", "", true},
      {"*", "anything", true},
      {"*.txt", ".txt", true},
      {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyycd", false},
      {"a*b*c", "acb", false},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"**", "ab", true},
      {"*", "a/b", false},
      {"a*", "a/b", false},
      {"*/b", "a/b", true},
      {"*/*", "a/b", true},
      {"*/*", "a/b/c", false},
      {"a/*/c", "a/x/c", true},
      {"a/*/c", "a/x/y/c", false},
      // "?": one byte, never "/", never none.
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"??", "\xc3\xa9", true},  // one character, two bytes: two "?"
      {"?", "\xc3\xa9", false},
      // Sets, ranges, negation with "!" or "^".
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[0-9][0-9]", "42", true},
      {"[0-9][0-9]", "4a", false},
      {"[]]", "]", true},       // "]" first is itself
      {"[!]]", "a", true},      // and after the negation
      {"[!]]", "]", false},     //
      {"[a-]", "-", true},      // "-" last is itself
      {"[-a]", "-", true},      // and first
      {"[a-c-e]", "d", false},  // a range, then "-" and "e"
      {"[a-c-e]", "e", true},   //
      {"[!/]", "/", false},     // a set takes no "/" either
      {"x[", "x[", true},       // never closed: "[" itself
      {"x[a", "x[a", true},     //
      {"x[a", "xa", false},     //
      // "\": the byte after it, itself.
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\?", "?", true},
      {"\\[a]", "[a]", true},
      {"[\\]]", "]", true},
      {"a\\", "a\\", true},  // at the end: itself
      {"a\\/b", "a/b", true},
      // UTF-8 names, byte for byte.
      {"caf\xc3\xa9*", "caf\xc3\xa9-menu", true},
      {"caf\xc3\xa9*", "cafe-menu", false},
      // Bytes past 0x7f compare unsigned in ranges.
      {"[\x80-\xff]", "\xc3", true},
      {"[\x80-\xff]", "a", false},
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(GlobMatches(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\", text \"" << c.text << "\"";
  }
}

// The plain recursive reading of a pattern, each "*" tried at every length:
// slow, and plainly right, for patterns of well-formed tokens.
bool Reference(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    for (size_t n = 0; n <= text.size(); ++n) {
      if (Reference(pattern.substr(1), text.substr(n))) return true;
      if (n < text.size() && text[n] == '/') break;
    }
    return false;
  }
  if (text.empty()) return false;
  size_t length = 1;
  bool one = false;
  if (pattern[0] == '?') {
    one = text[0] != '/';
  } else if (pattern[0] == '[') {
    length = pattern.find(']', 2) + 1;
    const std::string_view set = pattern.substr(1, length - 2);
    const bool negated = set[0] == '!';
    const std::string_view body = negated ? set.substr(1) : set;
    bool held = body.size() == 3 && body[1] == '-' ? body[0] <= text[0] && text[0] <= body[2]
                                                   : body.find(text[0]) != std::string_view::npos;
    one = text[0] != '/' && held != negated;
  } else {
    one = pattern[0] == text[0];
  }
  return one && Reference(pattern.substr(length), text.substr(1));
}

TEST(GlobTest, AgreesWithThePlainReadingOnRandomPatterns) {
  const char* tokens[] = {"a", "b", "/", "*", "*", "?", "[ab]", "[!a]", "[a-b]", "[/]"};
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    std::string pattern, text;
    for (size_t n = rng() % 7; n > 0; --n) pattern += tokens[rng() % std::size(tokens)];
    for (size_t n = rng() % 9; n > 0; --n) text += "ab/"[rng() % 3];
    ASSERT_EQ(GlobMatches(pattern, text), Reference(pattern, text))
        << "pattern \"" << pattern << "\", text \"" << text << "\"";
  }
}

struct ExclusionCase {
  std::vector<std::string> patterns;
  const char* path;  // below the folder named
  bool folder;
  bool excluded;
};

TEST(ExclusionsTest, NamePatternsMatchAtAnyDepthAndPathPatternsFromTheTop) {
  const ExclusionCase cases[] = {
      {{"*.tmp"}, "a.tmp", false, true},
      {{"*.tmp"}, "sub/deeper/a.tmp", false, true},
      {{"*.tmp"}, "sub.tmp/a", false, false},  // the name is "a"
      {{"*.tmp"}, "sub.tmp", true, true},      // a folder by its name too
      {{"sub/*.tmp"}, "sub/a.tmp", false, true},
      {{"sub/*.tmp"}, "x/sub/a.tmp", false, false},  // from the top alone
      {{"sub/*.tmp"}, "a.tmp", false, false},
      {{"/build"}, "build", true, true},
      {{"/build"}, "src/build", true, false},
      {{"*/build"}, "src/build", true, true},
      {{"cache/"}, "cache", true, true},
      {{"cache/"}, "cache", false, false},  // a file of that name stays
      {{"cache/"}, "x/cache", true, true},
      {{"/x/cache/"}, "x/cache", true, true},
      {{"/x/cache/"}, "x/cache", false, false},
      {{"/"}, "a", false, false},  // nothing left of it: no pattern
      {{"a", "b"}, "b", false, true},
      {{"a", "b"}, "c", false, false},
      {{}, "a", false, false},
  };
  for (const ExclusionCase& c : cases) {
    const std::string path = c.path;
    const std::string name = path.substr(path.rfind('/') + 1);
    const Exclusions exclusions(c.patterns);
    EXPECT_EQ(exclusions.Excludes(path, name, c.folder), c.excluded)
        << (c.patterns.empty() ? "" : c.patterns[0]) << " against " << path
        << (c.folder ? " (a folder)" : "");
  }
}

TEST(ExclusionsTest, PathsNamedOnTheCommandLineAreMatchedByNamePatternsAlone) {
  const Exclusions exclusions({"*.bak", "/top", "keep/*", "cache/"});
  EXPECT_TRUE(exclusions.ExcludesName("a.bak", false));
  EXPECT_FALSE(exclusions.ExcludesName("a.dat", false));
  EXPECT_FALSE(exclusions.ExcludesName("top", true));  // a path pattern: not at the top
  EXPECT_FALSE(exclusions.ExcludesName("keep", true));
  EXPECT_TRUE(exclusions.ExcludesName("cache", true));
  EXPECT_FALSE(exclusions.ExcludesName("cache", false));
}

TEST(ExclusionsTest, PatternFilesTakeOnePatternALine) {
  TempFolder folder;
  const std::string path = (folder.path() / "patterns").string();
  const std::string text = "# build output\r\n*.o\r\n\r\n  \n#not/a/pattern\nsub/x\nlast";
  WriteBytes(path, Bytes(text.begin(), text.end()));
  std::vector<std::string> patterns = {"given"};
  EXPECT_EQ(ReadPatternFile(path, &patterns), std::nullopt);
  EXPECT_EQ(patterns, (std::vector<std::string>{"given", "*.o", "sub/x", "last"}));

  patterns.clear();
  EXPECT_EQ(ReadPatternFile((folder.path() / "missing").string(), &patterns),
            std::optional<std::string>("no such file"));
  EXPECT_NE(ReadPatternFile(folder.path().string(), &patterns), std::nullopt);
  EXPECT_TRUE(patterns.empty());
}

}  // namespace
