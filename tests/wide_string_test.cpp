// The reference-counted wide string of the platform layer.

#include "platform/wide_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using platform::WideString;

std::u16string Chars(const WideString& s) {
  std::u16string out;
  for (int32_t i = 0; i < s.Length(); ++i) out += s.At(i);
  EXPECT_EQ(std::u16string(s.Text()), out) << "Text() and At() disagree";
  return out;
}

// Short texts live in the string itself, long ones in a shared heap block:
// copies behave the same either way.
TEST(WideString, CopiesAreReleasedOnTheirOwn) {
  for (const std::u16string& text :
       {std::u16string(u"caf\u00e9 \U0001F512"),
        std::u16string(u"/a/path/long enough for the heap/caf\u00e9 \U0001F512.sealed")}) {
    auto* original = new WideString(text.c_str());
    WideString copy = *original;
    WideString assigned;
    assigned = copy;
    delete original;
    EXPECT_EQ(Chars(copy), text);
    copy.Format(12);  // changing one copy leaves the other alone
    EXPECT_EQ(Chars(assigned), text);
    EXPECT_EQ(Chars(copy), u"12");
    const WideString& same = assigned;
    assigned = same;  // self-assignment keeps the text
    EXPECT_EQ(Chars(assigned), text);
    WideString moved = std::move(assigned);
    EXPECT_EQ(Chars(moved), text);
    copy = moved;
    moved.AssignNarrow("x", 1);
    EXPECT_EQ(Chars(copy), text);
  }
  EXPECT_EQ(Chars(WideString()), u"");
  EXPECT_EQ(Chars(WideString(u"")), u"");
}

TEST(WideString, FormatsAsPercentD) {
  for (int32_t value : {0, 7, -1, 100, 10239, INT32_MAX, INT32_MIN}) {
    WideString s;
    s.Format(value);
    const std::string expected = std::to_string(value);
    EXPECT_EQ(Chars(s), std::u16string(expected.begin(), expected.end()));
  }
}

TEST(WideString, AssignsNarrowTextUpToItsEnd) {
  WideString s;
  s.AssignNarrow(
      "12\0"
      "34",
      5);
  EXPECT_EQ(Chars(s), u"12");
  s.AssignNarrow("123456", 4);
  EXPECT_EQ(Chars(s), u"1234");
  s.AssignNarrow("\x7f\x80\xff", 3);
  EXPECT_EQ(Chars(s), u"\u007f\u0080\u00ff");
  const std::string longText(40, 'z');
  s.AssignNarrow(longText.c_str(), 100);
  EXPECT_EQ(Chars(s), std::u16string(40, u'z'));
  s.AssignNarrow("", 9);
  EXPECT_EQ(s.Length(), 0);
}

// The edges of the surrogate ranges, and every way a surrogate can be left
// unpaired: the paths that hold one name no file.
TEST(WideString, DecodesCodePointsAndRefusesUnpairedSurrogates) {
  constexpr char32_t kInvalid = 0xffffffff;
  const struct {
    std::u16string text;
    char32_t codePoint;  // kInvalid: refused
    size_t units;
  } cases[] = {
      {u"a", U'a', 1},
      {{0xd7ff, u'x'}, 0xd7ff, 1},
      {{0xe000}, 0xe000, 1},
      {{0xffff}, 0xffff, 1},
      {{0xd800, 0xdc00}, 0x10000, 2},
      {{0xdbff, 0xdfff, u'x'}, 0x10ffff, 2},
      {{0xd83d, 0xdd12}, 0x1f512, 2},
      {{0xd800}, kInvalid, 0},  // a high surrogate at the end
      {{0xdbff, u'a'}, kInvalid, 0},
      {{0xd800, 0xdbff, 0xdc00}, kInvalid, 0},  // a high one after a high one
      {{0xdbff, 0xe000}, kInvalid, 0},
      {{0xdc00}, kInvalid, 0},          // a lone low surrogate
      {{0xdfff, 0xd800}, kInvalid, 0},  // a pair the wrong way round
  };
  for (const auto& c : cases) {
    std::string units;
    for (char16_t unit : c.text) units += std::to_string(unit) + " ";
    SCOPED_TRACE(units);
    const char16_t* p = c.text.c_str();
    char32_t codePoint = kInvalid - 1;
    const bool decoded = platform::NextCodePoint(&p, &codePoint);
    ASSERT_EQ(decoded, c.codePoint != kInvalid);
    EXPECT_EQ(codePoint, decoded ? c.codePoint : kInvalid - 1);
    EXPECT_EQ(p, c.text.c_str() + c.units);
  }
}

}  // namespace
